// The window menu. Linux gives programs no system menu of the window manager's to extend, so
// the dialog opens its own: on a right click on the window and on Alt+Space.
#pragma once

#include <QPoint>
#include <memory>

#include "framework/qt/qt_window.h"

/// The platform's usual items for a window of style `style`.
std::unique_ptr<HMENU__> AfxQtDefaultSystemMenu(DWORD style);

/// Opens the window menu of `dialog` at `globalPos`; a chosen item comes to the dialog as
/// WM_SYSCOMMAND with the item's id. Nothing for a window without a system menu.
void AfxQtShowSystemMenu(HWND dialog, const QPoint& globalPos);
