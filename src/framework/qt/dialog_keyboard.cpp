/*
 * Turns key presses in a dialog into the dialog's commands. DialogWidget's event filter first asks
 * AfxQtRefusesKey whether the focused control rejects the key, then offers it to
 * AfxQtHandleDialogKey; true from either one stops the key there. Most keys become a message sent
 * with AfxQtDeliver, but Enter on a focused push button clicks the widget itself.
 */
#include "framework/qt/dialog_keyboard.h"

#include <QAbstractButton>

#include "framework/platform.h"
#include "framework/qt/system_menu.h"
#include "framework/qt/window_registry.h"

namespace {

// Takes null, so a lookup result can be passed straight in. Check boxes, radio buttons and group
// boxes share the Button class, so the type bits of the style have to decide.
bool IsPushButton(const HWND__* window) {
    if (window == nullptr || window->isDialog || window->controlClass != ControlClass::Button) {
        return false;
    }
    const DWORD type = window->style & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// The first match in child order wins. `dialog` must not be null.
HWND DefaultPushButton(const HWND__* dialog) {
    for (HWND child : dialog->children) {
        if (IsPushButton(child) && (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            return child;
        }
    }
    return nullptr;
}

// The id fills the low word of wParam and the notification code the high word. `control` may be
// null when the dialog has no item with that id.
void SendCommand(HWND dialog, int id, HWND control) {
    AfxQtDeliver(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
}

// A focused push button takes precedence over the default one. Without a default button the dialog
// gets IDOK, even if no such control exists. A disabled default button swallows Enter: nothing is
// sent, yet the caller still reports the key as handled.
void PressEnter(HWND dialog, HWND focus) {
    HWND__* focused = AfxQtLive(focus);
    if (IsPushButton(focused)) {
        static_cast<QAbstractButton*>(focused->widget.data())->click();
        return;
    }
    HWND defaultButton = DefaultPushButton(AfxQtLive(dialog));
    if (defaultButton == nullptr) {
        SendCommand(dialog, IDOK, GetDlgItem(dialog, IDOK));
    } else if (IsWindowEnabled(defaultButton)) {
        SendCommand(dialog, defaultButton->id, defaultButton);
    }
}

}  // namespace

bool AfxQtHandleDialogKey(HWND dialog, HWND focus, const QKeyEvent& key) {
    if (AfxQtLive(dialog) == nullptr) {
        return false;
    }
    // Enter on the numeric keypad carries KeypadModifier; unless it is masked out, that key would
    // not count as plain.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    const bool plain = modifiers == Qt::NoModifier;
    const bool alt = modifiers == Qt::AltModifier;
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!plain) {
                return false;
            }
            PressEnter(dialog, focus);
            return true;
        case Qt::Key_Escape:
            if (!plain) {
                return false;
            }
            SendCommand(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL));
            return true;
        case Qt::Key_F1:
            if (!plain) {
                return false;
            }
            AfxQtDeliver(dialog, WM_COMMAND, ID_HELP, 0);
            return true;
        case Qt::Key_F4:
            if (!alt) {
                return false;
            }
            // Takes the same route as the close box in DialogWidget::closeEvent.
            AfxQtDeliver(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        case Qt::Key_Space:
            if (!alt) {
                return false;
            }
            AfxQtShowSystemMenu(dialog, AfxQtWidget(dialog)->mapToGlobal(QPoint(0, 0)));
            return true;
        default:
            return false;
    }
}

bool AfxQtRefusesKey(HWND control, const QKeyEvent& key) {
    const HWND__* window = AfxQtLive(control);
    if (window == nullptr || window->isDialog || window->controlClass != ControlClass::Edit ||
        (window->style & ES_NUMBER) == 0) {
        return false;
    }
    // Only typed characters count. Shortcuts such as Ctrl+V pass, so pasted text is taken as
    // it is.
    if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    // Keys without text, such as the arrows, skip the loop and pass. Backspace may carry a control
    // character, which isPrint() lets through, so '7' and Backspace are accepted while 'a' and '-'
    // are refused.
    const QString text = key.text();
    for (const QChar c : text) {
        if (c.isPrint() && (c < u'0' || c > u'9')) {
            return true;
        }
    }
    return false;
}
