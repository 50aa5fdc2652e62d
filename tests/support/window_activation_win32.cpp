#include "support/window_activation.h"

#include "framework/win32/win32_window.h"

bool ActivateAndWait(HWND hwnd) {
    return AfxWin32ActivateAndWait(hwnd);
}
