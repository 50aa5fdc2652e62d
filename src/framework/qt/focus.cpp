#include <QApplication>

#include "framework/platform.h"
#include "framework/qt/window_registry.h"

HWND GetFocus() {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr) {
        if (QWidget* active = QApplication::activeWindow()) {
            focus = active->focusWidget();
        }
    }
    return AfxQtHandleOfAncestor(focus);
}

HWND SetFocus(HWND hwnd) {
    const HWND previous = GetFocus();
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    // OtherFocusReason: a line edit then keeps the selection the program sets next, where
    // Tab focus would select all.
    window->widget->setFocus(Qt::OtherFocusReason);
    if (window->isDialog) {
        window->widget->activateWindow();
    }
    return previous;
}
