#include <QAbstractButton>

#include "framework/qt/class_messages.h"

bool AfxQtButtonMessage(HWND button, UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    auto* widget = qobject_cast<QAbstractButton*>(button->widget.data());
    if (widget == nullptr) {
        return false;  // a group box takes none of the button messages
    }
    switch (message) {
        case BM_GETCHECK:
            *result = widget->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            return true;
        case BM_SETCHECK:
            // The program's own change: QAbstractButton::setChecked emits no clicked().
            widget->setChecked(wParam != BST_UNCHECKED);
            *result = 0;
            return true;
        case BM_CLICK:
            // As the operator's click: an automatic radio button checks itself, a BS_CHECKBOX
            // leaves its state to the program, and BN_CLICKED follows.
            widget->click();
            *result = 0;
            return true;
        default:
            return false;
    }
}
