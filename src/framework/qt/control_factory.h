// The controls of a dialog template as Qt widgets.
#pragma once

#include "framework/dialog_template.h"
#include "framework/qt/dialog_units.h"
#include "framework/qt/qt_window.h"

/// Creates the control `item` as a child of `dialog`, placed from its dialog units, hidden
/// or disabled as its style says, and wired so that the operator's actions become its
/// notifications. Returns its live handle.
HWND AfxQtCreateControl(const DialogItemTemplate& item, HWND dialog, const DialogBaseUnits& units);
