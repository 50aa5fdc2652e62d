#include <QEventLoop>
#include <vector>

#include "framework/platform.h"
#include "framework/qt/window_registry.h"

namespace {

void Unlink(HWND hwnd) {
    HWND__* relative = AfxQtLive(hwnd->parent);
    if (relative == nullptr) {
        return;
    }
    auto& list = hwnd->isDialog ? relative->owned : relative->children;
    std::erase(list, hwnd);
}

}  // namespace

BOOL DestroyWindow(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr || window->destroying) {
        return FALSE;
    }
    // Owned windows go first, as on the platform.
    const std::vector<HWND> owned = window->owned;
    for (HWND each : owned) {
        DestroyWindow(each);
    }
    const std::vector<HWND> children = window->children;
    window->destroying = true;
    for (HWND child : children) {
        child->destroying = true;
    }
    QWidget* widget = window->widget;
    widget->hide();

    SendMessage(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : children) {
        SendMessage(child, WM_DESTROY, 0, 0);
    }
    for (HWND child : children) {
        SendMessage(child, WM_NCDESTROY, 0, 0);
    }
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);

    for (QEventLoop* loop : window->modalLoops) {
        loop->exit(0);
    }
    Unlink(hwnd);
    for (HWND child : children) {
        AfxQtRetireWindow(child);
    }
    AfxQtRetireWindow(hwnd);
    // One of the window's own Qt event handlers may be on the stack (a click whose handler
    // ends the dialog); its widget must outlive that handler.
    if (AfxQtInEventDelivery()) {
        widget->deleteLater();
    } else {
        delete widget;
    }
    return TRUE;
}
