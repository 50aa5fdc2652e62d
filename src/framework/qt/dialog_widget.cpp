#include "framework/qt/dialog_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPointer>

#include "framework/platform.h"
#include "framework/qt/dialog_keyboard.h"
#include "framework/qt/system_menu.h"
#include "framework/qt/window_registry.h"

DialogWidget::DialogWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto& key = *static_cast<QKeyEvent*>(event);
    HWND control = AfxQtHandle(qobject_cast<QWidget*>(watched));
    if (control != nullptr && AfxQtRefusesKey(control, key)) {
        return true;
    }
    return AfxQtHandleDialogKey(AfxQtHandle(this), control, key);
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    if (!AfxQtHandleDialogKey(AfxQtHandle(this), nullptr, *event)) {
        QWidget::keyPressEvent(event);
    }
}

bool DialogWidget::focusNextPrevChild(bool next) {
    HWND dialog = AfxQtHandle(this);
    if (dialog == nullptr) {
        return QWidget::focusNextPrevChild(next);
    }
    HWND current = AfxQtHandleOfAncestor(QApplication::focusWidget());
    if (current == dialog || (current != nullptr && GetParent(current) != dialog)) {
        current = nullptr;
    }
    if (HWND target = GetNextDlgTabItem(dialog, current, next ? FALSE : TRUE)) {
        AfxQtWidget(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
    return true;
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The close box asks the program; the window goes only when the program destroys it.
    event->ignore();
    AfxQtDeliver(AfxQtHandle(this), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event) {
    // Controls that have no menu of their own pass the event up: a right click anywhere on
    // the dialog but an edit opens the window's menu.
    AfxQtShowSystemMenu(AfxQtHandle(this), event->globalPos());
}

void DialogWidget::paintEvent(QPaintEvent*) {
    HWND dialog = AfxQtHandle(this);
    HWND__* window = AfxQtLive(dialog);
    if (window == nullptr) {
        return;
    }
    const QPointer<DialogWidget> self(this);
    window->inPaintEvent = true;
    AfxQtDeliver(dialog, WM_PAINT, 0, 0);
    if (self.isNull()) {
        return;
    }
    // The window record lives as long as its widget. A painter left open must end here.
    window->paintDc.reset();
    window->inPaintEvent = false;
}
