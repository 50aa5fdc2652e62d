// Relations, state and geometry of windows: user32's own answers.
#include <windows.h>

#include <algorithm>

#include "framework/win32/bridge.h"
#include "framework/win32/windows_half.h"

// Registers the common control window classes; it has to run before a dialog that uses them is
// created. AfxWinMain sees to that by calling AfxPlatformInit ahead of InitInstance.
void w32::Init() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
}

// Returns an empty string when Windows cannot give the path; otherwise the buffer grows until the
// whole path fits.
std::wstring w32::ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A truncated path reports the full buffer size, so just a smaller length proves it
        // complete. The buffer goes from 260 to 520 to 1040 characters and so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);  // truncated: a long path
    }
}

w32::Wnd w32::GetDlgItem(Wnd dialog, int id) {
    return dialog != nullptr ? ::GetDlgItem(dialog, id) : nullptr;
}

int w32::GetDlgCtrlID(Wnd hwnd) {
    return ::GetDlgCtrlID(hwnd);
}

// For a top-level window user32 gives the owner here, not a parent, so the result need not contain
// the window.
w32::Wnd w32::GetParent(Wnd hwnd) {
    return ::GetParent(hwnd);
}

w32::Wnd w32::GetWindow(Wnd hwnd, unsigned relation) {
    return ::GetWindow(hwnd, relation);
}

std::uint32_t w32::GetStyle(Wnd hwnd) {
    return static_cast<std::uint32_t>(::GetWindowLongW(hwnd, GWL_STYLE));
}

// Goes by the window class name, so a control registered under another name counts as None even if
// it behaves like a button or an edit.
w32::ControlKind w32::GetControlKind(Wnd hwnd) {
    wchar_t name[32] = {};
    if (hwnd == nullptr || ::GetClassNameW(hwnd, name, 32) == 0) {
        return ControlKind::None;
    }
    const struct {
        const wchar_t* name;
        ControlKind kind;
    } classes[] = {{WC_BUTTONW, ControlKind::Button},
                   {WC_EDITW, ControlKind::Edit},
                   {WC_STATICW, ControlKind::Static},
                   {WC_COMBOBOXW, ControlKind::ComboBox},
                   {WC_LISTBOXW, ControlKind::ListBox}};
    for (const auto& each : classes) {
        // Window class names do not depend on case, hence the comparison without it.
        if (::lstrcmpiW(name, each.name) == 0) {
            return each.kind;
        }
    }
    return ControlKind::None;
}

// Passes on user32's answer, which is true if the window was disabled before.
bool w32::EnableWindow(Wnd hwnd, bool enable) {
    return ::EnableWindow(hwnd, enable ? TRUE : FALSE) != FALSE;
}

bool w32::IsWindowEnabled(Wnd hwnd) {
    return ::IsWindowEnabled(hwnd) != FALSE;
}

bool w32::ShowWindow(Wnd hwnd, int command) {
    return ::ShowWindow(hwnd, command) != FALSE;
}

bool w32::IsWindowVisible(Wnd hwnd) {
    return ::IsWindowVisible(hwnd) != FALSE;
}

// Gives the window that had the focus before, so null can mean that none had it as well as that
// the call failed.
w32::Wnd w32::SetFocus(Wnd hwnd) {
    return ::SetFocus(hwnd);
}

w32::Wnd w32::GetFocus() {
    return ::GetFocus();
}

bool w32::IsIconic(Wnd hwnd) {
    return ::IsIconic(hwnd) != FALSE;
}

// Writes *rect just on success, and needs it to be non-null; the platform API's GetClientRect
// checks that first.
bool w32::GetClientRect(Wnd hwnd, Rect* rect) {
    RECT r{};
    if (::GetClientRect(hwnd, &r) == FALSE) {
        return false;
    }
    *rect = {r.left, r.top, r.right, r.bottom};
    return true;
}

int w32::GetSystemMetrics(int index) {
    return ::GetSystemMetrics(index);
}

// Centres on the reference rectangle, which is the other window or the work area, then pushes the
// result back into the work area. Size, z-order and activation stay as they are.
void w32::CenterWindow(Wnd hwnd, Wnd over) {
    if (!::IsWindow(hwnd)) {
        return;
    }
    // Over a window only while it can be seen; otherwise in the work area (the screen without
    // the taskbar) of the monitor the window is on.
    if (over != nullptr && (!::IsWindowVisible(over) || ::IsIconic(over))) {
        over = nullptr;
    }
    // The monitor is that of the window being centred over, if there is one, so a dialog follows
    // its owner to a second screen.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(over != nullptr ? over : hwnd, MONITOR_DEFAULTTOPRIMARY),
                      &monitor);
    const RECT area = monitor.rcWork;
    RECT frame{};
    ::GetWindowRect(hwnd, &frame);
    RECT reference = area;
    if (over != nullptr) {
        ::GetWindowRect(over, &reference);
    }
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int centreX = (reference.left + reference.right) / 2;
    const int centreY = (reference.top + reference.bottom) / 2;
    // In a work area from 0 to 1920, a window 400 wide centred at 1900 would start at 1700 and is
    // moved back to 1520. If the window is wider than the area, std::max lifts the upper limit to
    // the left edge: std::clamp needs ordered limits, and the left side stays in view.
    const int x =
        std::clamp(centreX - width / 2, static_cast<int>(area.left),
                   std::max(static_cast<int>(area.left), static_cast<int>(area.right) - width));
    const int y =
        std::clamp(centreY - height / 2, static_cast<int>(area.top),
                   std::max(static_cast<int>(area.top), static_cast<int>(area.bottom) - height));
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
