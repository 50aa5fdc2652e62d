#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "framework/platform.h"
#include "framework/qt/control_factory.h"
#include "framework/qt/dialog_units.h"
#include "framework/qt/dialog_widget.h"
#include "framework/qt/system_menu.h"
#include "framework/qt/window_registry.h"

namespace {

// WS_EX_APPWINDOW asks for an entry of the window's own in the taskbar. Window managers list
// only windows that are transient for nothing, and Qt makes every Qt::Dialog transient (for
// its parent, else for the application's window group) on X11; such a window is a plain
// Qt::Window instead, with the same title-bar buttons.
Qt::WindowFlags DialogFlags(DWORD style, DWORD exStyle) {
    Qt::WindowFlags flags = (exStyle & WS_EX_APPWINDOW) != 0 ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) {
        flags |= Qt::WindowTitleHint;
    }
    if ((style & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((style & WS_MINIMIZEBOX) != 0) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    return flags;
}

bool IsTextStatic(const HWND__* window) {
    return window->controlClass == ControlClass::Static && (window->style & SS_TYPEMASK) != SS_ICON;
}

bool IsGroupBox(const HWND__* window) {
    return window->controlClass == ControlClass::Button &&
           (window->style & BS_TYPEMASK) == BS_GROUPBOX;
}

// A static's mnemonic moves the focus to the control that follows it. Qt shows a label's '&'
// as a mnemonic only when the label has a buddy; with SS_NOPREFIX it has none and the '&'
// stays literal.
void SetMnemonicBuddies(const std::vector<HWND>& children) {
    const std::size_t count = children.size();
    for (std::size_t i = 0; i < count; ++i) {
        HWND__* label = children[i];
        if (!IsTextStatic(label) || (label->style & SS_NOPREFIX) != 0) {
            continue;
        }
        QWidget* buddy = label->widget;
        for (std::size_t step = 1; step < count; ++step) {
            HWND__* next = children[(i + step) % count];
            if (next->controlClass != ControlClass::Static && !IsGroupBox(next)) {
                buddy = next->widget;
                break;
            }
        }
        static_cast<QLabel*>(label->widget.data())->setBuddy(buddy);
    }
}

}  // namespace

HWND CreateDialogIndirect(const DialogTemplate& tmpl, HWND owner) {
    HWND__* ownerWindow = AfxQtLive(owner);
    if (owner != nullptr && ownerWindow == nullptr) {
        return nullptr;
    }
    // An owned window rides on its owner's taskbar entry, as a Qt child window transient for
    // the owner's; one with an entry of its own has no Qt parent.
    const bool ownTaskbarEntry = (tmpl.exStyle & WS_EX_APPWINDOW) != 0;
    QWidget* parent =
        ownerWindow != nullptr && !ownTaskbarEntry ? ownerWindow->widget.data() : nullptr;
    auto* widget = new DialogWidget(parent, DialogFlags(tmpl.style, tmpl.exStyle));
    const QFont font = AfxQtDialogFont(tmpl);
    widget->setFont(font);
    widget->setWindowTitle(QString::fromStdWString(tmpl.caption));
    const DialogBaseUnits units = AfxQtBaseUnits(font);
    const QRect frame = AfxQtDialogRectToPixels(units, tmpl.x, tmpl.y, tmpl.cx, tmpl.cy);
    widget->setFixedSize(frame.size());
    const QPoint origin = ownerWindow != nullptr
                              ? ownerWindow->widget->geometry().topLeft()
                              : QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    widget->move(origin + frame.topLeft());
    // Explicitly, because a Qt child window inherits its parent's disabled state and a modal
    // dialog is created while its owner is disabled.
    widget->setEnabled((tmpl.style & WS_DISABLED) == 0);

    auto window = std::make_unique<HWND__>();
    window->widget = widget;
    window->isDialog = true;
    window->style = tmpl.style;
    window->exStyle = tmpl.exStyle;
    window->parent = ownerWindow != nullptr ? owner : nullptr;
    if ((tmpl.style & WS_SYSMENU) != 0) {
        window->systemMenu = AfxQtDefaultSystemMenu(tmpl.style);
    }
    HWND dialog = AfxQtRegisterWindow(std::move(window));

    for (const DialogItemTemplate& item : tmpl.items) {
        dialog->children.push_back(AfxQtCreateControl(item, dialog, units));
    }
    SetMnemonicBuddies(dialog->children);
    // A group box is a frame, not a container: the controls inside it are its later siblings
    // and must stay above it for clicks.
    for (HWND child : dialog->children) {
        if (IsGroupBox(child)) {
            child->widget->lower();
        }
    }
    if (ownerWindow != nullptr) {
        ownerWindow->owned.push_back(dialog);
    }
    return dialog;
}
