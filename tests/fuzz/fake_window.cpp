// The two window functions the notification registry calls, for the device-notification fuzz
// target: one window exists, and what is sent to it is handed to the target.
#include "fake_window.h"

#include "framework/platform.h"

namespace fuzz {

std::function<void(UINT, WPARAM, LPARAM)> g_windowReceives;

}  // namespace fuzz

BOOL IsWindow(HWND hwnd) {
    return hwnd == fuzz::kWindow ? TRUE : FALSE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == fuzz::kWindow && fuzz::g_windowReceives) {
        fuzz::g_windowReceives(message, wParam, lParam);
    }
    return 0;
}
