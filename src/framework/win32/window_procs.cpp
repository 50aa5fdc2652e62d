// Every window of ours runs through one procedure that hands the message to the framework. The
// framework's default processing is the window class's own: the procedure the window had
// before ours (DefDlgProcW for dialogs, user32's button, edit, static and combo-box classes for
// controls), with the few dialog behaviours the framework promises on top.
#include <windows.h>

#include <unordered_map>

#include "framework/win32/bridge.h"
#include "framework/win32/windows_half.h"

namespace {

std::unordered_map<HWND, WNDPROC>& ClassProcedures() {
    static std::unordered_map<HWND, WNDPROC> procedures;
    return procedures;
}

constexpr WPARAM kHelpCommand = 0xE146;  // the framework's ID_HELP

LRESULT CALLBACK FrameworkProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const LRESULT result = w32::Dispatch(hwnd, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        ClassProcedures().erase(hwnd);
    }
    return result;
}

}  // namespace

void w32half::Subclass(HWND hwnd) {
    const auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameworkProcedure)));
    ClassProcedures()[hwnd] = previous;
}

bool w32half::IsDialog(HWND hwnd) {
    wchar_t name[16] = {};
    return GetClassNameW(hwnd, name, 16) > 0 && lstrcmpW(name, L"#32770") == 0;
}

std::intptr_t w32::DefaultProcessing(Wnd hwnd, unsigned message, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
    if (!::IsWindow(hwnd)) {
        return 0;
    }
    if (w32half::IsDialog(hwnd)) {
        switch (message) {
            case WM_INITDIALOG:
            case WM_DEVICECHANGE:
                return TRUE;
            case WM_CLOSE:
                // DefDlgProcW would post the command; the framework promises it at once.
                ::SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
                return 0;
            case WM_HELP:
                // F1 reaches the dialog as WM_HELP (from the focused control upwards); the
                // framework routes it as the help command.
                ::SendMessageW(hwnd, WM_COMMAND, kHelpCommand, 0);
                return TRUE;
            default:
                break;
        }
    }
    const auto it = ClassProcedures().find(hwnd);
    if (it == ClassProcedures().end() || it->second == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return ::CallWindowProcW(it->second, hwnd, message, wParam, lParam);
}

std::intptr_t w32::Send(Wnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return ::SendMessageW(hwnd, message, wParam, lParam);
}

bool w32::Post(Wnd hwnd, unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    return ::PostMessageW(hwnd, message, wParam, lParam) != FALSE;
}

bool w32::IsWindow(Wnd hwnd) {
    return hwnd != nullptr && ::IsWindow(hwnd) != FALSE;
}

bool w32::DestroyWindow(Wnd hwnd) {
    return w32::IsWindow(hwnd) && ::DestroyWindow(hwnd) != FALSE;
}
