// Default processing of the predefined control classes' own messages and of dialogs.
#pragma once

#include "framework/qt/qt_window.h"

/// Each handles the messages of its class: true and the result in `result`, or false when
/// `message` is not one of them.
bool AfxQtButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool AfxQtEditMessage(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool AfxQtComboMessage(HWND combo, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool AfxQtListMessage(HWND list, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool AfxQtDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

/// The window's text as WM_GETTEXT reads it.
std::wstring AfxQtWindowText(HWND hwnd);
/// WM_SETTEXT; false when the window's class keeps no text of its own.
bool AfxQtSetWindowText(HWND hwnd, const std::wstring& text);
