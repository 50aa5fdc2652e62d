// The table of the Qt realisation's windows: which handles are live, which widget belongs to
// which handle, and the delivery of messages that Qt events cause.
#pragma once

#include <memory>

#include "framework/qt/qt_window.h"

/// Takes ownership of `window` (whose widget is set) and makes its handle live. The record is
/// freed when the widget is destroyed.
HWND AfxQtRegisterWindow(std::unique_ptr<HWND__> window);

/// The record of a live window; null for null, dead or foreign handles. Never dereferences a
/// handle that is not in the table.
HWND__* AfxQtLive(HWND hwnd);

/// Ends the window's life as a handle: it is no longer live, no widget maps to it, and its
/// signal connections are gone.
void AfxQtRetireWindow(HWND hwnd);

/// The live window of `widget` or of its nearest ancestor that is one of ours.
HWND AfxQtHandleOfAncestor(const QWidget* widget);

/// Delivers a message that a Qt event caused. Nothing reaches a window that is being
/// destroyed. While such a delivery runs, windows destroyed are deleted later, because a Qt
/// event handler of theirs may be on the stack.
LRESULT AfxQtDeliver(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

/// True while a message caused by a Qt event is being handled.
bool AfxQtInEventDelivery();

/// Sends a control's notification `code` to its dialog as WM_COMMAND, as Qt input caused it.
void AfxQtNotifyParent(HWND control, UINT code);
