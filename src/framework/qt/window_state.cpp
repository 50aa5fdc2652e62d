/*
 * Answers the Win32 window-state calls from Qt widgets. Each call that takes a handle first
 * resolves it with AfxQtLive and returns 0 or FALSE when that gives null. Visibility and the
 * disabled state are read from the widget at each call, so Qt is the one place that holds them.
 */
#include <QWidget>

#include "framework/platform.h"
#include "framework/qt/window_registry.h"

namespace {

bool OwnDisabled(const QWidget* widget) {
    // WA_ForceDisabled is the widget's own state; WA_Disabled also follows its ancestors.
    return widget->testAttribute(Qt::WA_ForceDisabled);
}

// Qt passes a window's disabled state on to its child windows, but the platform's owned
// windows keep their own: a modal dialog stays usable while its owner is disabled.
void KeepChildWindowsEnabled(QWidget* widget) {
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child window disabled in its own right is skipped, since setEnabled(true) would clear
        // that state.
        if (child->isWindow() && !OwnDisabled(child)) {
            child->setEnabled(true);
        }
    }
}

}  // namespace

DWORD GetWindowStyle(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return 0;
    }
    // EnableWindow and ShowWindow do not write the stored style, so its two state bits are dropped
    // and set from the widget.
    DWORD style = window->style & ~(WS_VISIBLE | WS_DISABLED);
    // isHidden looks at the widget's own flag: a control not hidden itself gets WS_VISIBLE even in
    // a hidden dialog, while IsWindowVisible returns FALSE for it.
    if (!window->widget->isHidden()) {
        style |= WS_VISIBLE;
    }
    if (OwnDisabled(window->widget)) {
        style |= WS_DISABLED;
    }
    return style;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    // Read before setEnabled changes it: the result is the earlier state, so disabling an enabled
    // window returns FALSE.
    const bool wasDisabled = OwnDisabled(window->widget);
    window->widget->setEnabled(enable != FALSE);
    if (window->isDialog && enable == FALSE) {
        KeepChildWindowsEnabled(window->widget);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    return window != nullptr && !OwnDisabled(window->widget) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int command) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    QWidget* widget = window->widget;
    const bool wasVisible = !widget->isHidden();
    switch (command) {
        case SW_HIDE:
            widget->hide();
            break;
        case SW_SHOWNORMAL:
            if (window->isDialog) {
                widget->showNormal();
                widget->activateWindow();
            } else {
                widget->show();
            }
            break;
        case SW_SHOW:
            widget->show();
            if (window->isDialog) {
                widget->activateWindow();
            }
            break;
        default:
            break;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    return window != nullptr && window->widget->isVisible() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    return window != nullptr && window->widget->isMinimized() ? TRUE : FALSE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = {0, 0, window->widget->width(), window->widget->height()};
    return TRUE;
}

int GetSystemMetrics(int index) {
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}
