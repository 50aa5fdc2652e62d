// The dialog keyboard: Enter, Esc, Alt+F4, F1, Alt+Space, and what an ES_NUMBER edit accepts.
#pragma once

#include <QKeyEvent>

#include "base/win_types.h"

/// Carries out the dialog's meaning of `key` pressed while `focus` (a control of `dialog`, or
/// null) has the focus. False when the key is not one of the dialog's.
bool AfxQtHandleDialogKey(HWND dialog, HWND focus, const QKeyEvent& key);

/// True when `control` refuses a typed `key` (an ES_NUMBER edit takes only digits).
bool AfxQtRefusesKey(HWND control, const QKeyEvent& key);
