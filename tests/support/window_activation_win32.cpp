/*
 * Leaves activation to the framework and pumps in short steps, testing the condition before the
 * deadline, so one that already holds succeeds even with a zero timeout.
 */
#include "support/window_activation.h"

#include <chrono>

#include "framework/win32/win32_window.h"

bool ActivateAndWait(HWND hwnd) {
    return AfxWin32ActivateAndWait(hwnd);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        AfxWin32Pump(5);
    }
    return true;
}
