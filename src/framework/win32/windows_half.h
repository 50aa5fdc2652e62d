// Shared between the files of the Windows half of the realisation (they include <windows.h>).
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

namespace w32half {

/// Routes every message of `hwnd` through the framework, keeping its class procedure for the
/// default processing.
void Subclass(HWND hwnd);

/// True for a dialog-class window (#32770).
bool IsDialog(HWND hwnd);

}  // namespace w32half

namespace w32half {

/// Hands one message to its window, through the dialog keyboard of the dialog it belongs to.
bool PumpOne(MSG& msg);

}  // namespace w32half
