/*
 * Drives and inspects real windows from within their own thread: it activates them, posts input,
 * reads rectangles and looks into message boxes. Since that thread also has to process the
 * messages, waiting here means pumping: activation repeats short pumps until it succeeds or time
 * runs out. Delayed work is kept in a map by timer id and run by whichever loop dispatches the
 * timer, which lets a caller act on a modal window that it is about to open and that will block
 * it.
 */
#include "framework/win32/win32_window.h"

#include <windows.h>

#include <map>
#include <memory>

#include "framework/win32/windows_half.h"

namespace {

// Work waiting for its timer, by timer id. The map has no lock: it relies on AfxWin32AfterDelay
// and the timer procedure running on one thread.
std::map<UINT_PTR, std::function<void()>>& DelayedWork() {
    static std::map<UINT_PTR, std::function<void()>> work;
    return work;
}

// Windows timers repeat, so the timer is killed first; otherwise work that runs a modal loop could
// see it fire again.
void CALLBACK RunDelayed(HWND, UINT, UINT_PTR timer, DWORD) {
    ::KillTimer(nullptr, timer);
    auto& all = DelayedWork();
    const auto it = all.find(timer);
    if (it == all.end()) {
        return;
    }
    // Moved out and erased before the call, because the work may itself pump messages or schedule
    // more work, which changes the map while it runs.
    const std::function<void()> work = std::move(it->second);
    all.erase(it);
    work();
}

// Carries the search through the LPARAM of the enumeration. It borrows the caption, which is fine
// because EnumThreadWindows returns before the caller's string goes away.
struct FindByCaption {
    const std::wstring* caption;
    HWND found;
};

BOOL CALLBACK MatchCaption(HWND hwnd, LPARAM data) {
    auto* search = reinterpret_cast<FindByCaption*>(data);
    // Holds 255 characters and the terminator, so a longer caption is compared in its cut form.
    wchar_t text[256] = {};
    ::GetWindowTextW(hwnd, text, 256);
    if (::IsWindowVisible(hwnd) && *search->caption == text) {
        search->found = hwnd;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

bool AfxWin32ActivateAndWait(HWND__* hwnd) {
    if (!::IsWindow(hwnd)) {
        return false;
    }
    ::SetForegroundWindow(hwnd);
    ::SetActiveWindow(hwnd);
    const DWORD start = ::GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it is
    // 32 milliseconds.
    while (::GetTickCount() - start < 5000) {
        if (::GetActiveWindow() == hwnd) {
            return true;
        }
        AfxWin32Pump(10);
    }
    return ::GetActiveWindow() == hwnd;
}

// The rectangle comes in screen coordinates and is mapped to the parent's client area as two
// points, its top left and bottom right corners.
w32::Rect AfxWin32ChildRect(HWND__* control) {
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right, r.bottom};
}

w32::Rect AfxWin32WindowRect(HWND__* hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return {r.left, r.top, r.right, r.bottom};
}

w32::Rect AfxWin32WorkArea(HWND__* hwnd) {
    MONITORINFO monitor{};
    // GetMonitorInfoW rejects a structure whose size is not set.
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    return {area.left, area.top, area.right, area.bottom};
}

void AfxWin32MoveWindow(HWND__* hwnd, int left, int top) {
    ::SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

w32::Rect AfxWin32DialogUnitsToPixels(HWND__* dialog, w32::Rect units) {
    RECT r{units.left, units.top, units.right, units.bottom};
    ::MapDialogRect(dialog, &r);
    return {r.left, r.top, r.right, r.bottom};
}

std::wstring AfxWin32ClassName(HWND__* hwnd) {
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    return name;
}

void AfxWin32PostKey(HWND__* target, unsigned key) {
    // The scan code goes into bits 16 to 23 beside a repeat count of 1. For Enter, scan code 0x1C,
    // key down carries 0x1C0001; key up also sets bits 30 and 31, for a key that was down and is
    // being released.
    const UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    ::PostMessageW(target, WM_KEYDOWN, key, 1 | (static_cast<LPARAM>(scan) << 16));
    ::PostMessageW(target, WM_KEYUP, key,
                   1 | (static_cast<LPARAM>(scan) << 16) | (LPARAM{3} << 30));
}

void AfxWin32PostChar(HWND__* target, wchar_t c) {
    ::PostMessageW(target, WM_CHAR, static_cast<WPARAM>(c), 1);
}

void AfxWin32Pump(unsigned milliseconds) {
    const DWORD start = ::GetTickCount();
    // Tests the time at the end, so even 0 milliseconds handles what is already queued. The wait
    // of at most 5 milliseconds between rounds keeps the loop from spinning.
    do {
        MSG msg{};
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Taking WM_QUIT off the queue would hide it from the loops outside, so it is posted
            // again with its exit code and the pump stops early.
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            w32half::PumpOne(msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (::GetTickCount() - start < milliseconds);
}

void AfxWin32AfterDelay(unsigned milliseconds, std::function<void()> work) {
    // Without a window, SetTimer ignores the id passed and returns a new one, which becomes the
    // key. Storing the work afterwards is early enough, as the procedure runs when this thread
    // next dispatches messages. If no timer can be had, the work is dropped.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, milliseconds, &RunDelayed);
    if (timer != 0) {
        DelayedWork()[timer] = std::move(work);
    }
}

HWND__* AfxWin32FindTopLevel(const std::wstring& caption) {
    FindByCaption search{&caption, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &MatchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

AfxWin32MessageBoxView AfxWin32ViewMessageBox(HWND__* box) {
    AfxWin32MessageBoxView view{{}, false, 0, {}};
    // System icons are shared, so the same icon has the same handle and comparing handles is
    // enough to recognise it below.
    const HICON warning = ::LoadIconW(nullptr, IDI_WARNING);
    for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring kind = AfxWin32ClassName(child);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        if (::lstrcmpiW(kind.c_str(), WC_STATICW) == 0) {
            // An icon static has no text worth listing, so it is counted, and just when it really
            // holds an icon; other statics give their text.
            if ((style & SS_TYPEMASK) == SS_ICON) {
                const auto icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
                view.warningIcon = view.warningIcon || (icon != nullptr && icon == warning);
                view.icons += icon != nullptr ? 1 : 0;
            } else {
                wchar_t text[1024] = {};
                ::GetWindowTextW(child, text, 1024);
                view.texts.emplace_back(text);
            }
        } else if (::lstrcmpiW(kind.c_str(), WC_BUTTONW) == 0) {
            view.buttons.push_back(::GetDlgCtrlID(child));
        }
    }
    return view;
}

void AfxWin32ClickButton(HWND__* dialog, int id) {
    ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}
