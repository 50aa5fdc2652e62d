/*
 * Runs and ends nested event loops for modal windows, and centres windows on the screen.
 * RunModalLoop blocks in a local QEventLoop whose address it keeps in the window's record, where
 * EndModalLoop finds the innermost one. Handles that are not live are ignored.
 */
#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <algorithm>

#include "framework/platform.h"
#include "framework/qt/window_registry.h"

void RunModalLoop(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return;
    }
    QEventLoop loop;
    window->modalLoops.push_back(&loop);
    // Kept on the stack, so it can still be asked after the loop when the record has been freed.
    const QPointer<QWidget> widget = window->widget;
    loop.exec(QEventLoop::DialogExec);
    // The record lives as long as its widget; a window destroyed meanwhile may be gone.
    if (!widget.isNull()) {
        std::erase(window->modalLoops, &loop);
    }
}

void EndModalLoop(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    if (window != nullptr && !window->modalLoops.empty()) {
        // exit only asks the loop to stop; RunModalLoop removes the entry once exec returns.
        window->modalLoops.back()->exit(0);
    }
}

void CenterWindow(HWND hwnd, HWND over) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return;
    }
    QWidget* widget = window->widget;
    // Over a window only while it can be seen; otherwise over the work area.
    QWidget* reference = AfxQtWidget(over);
    if (reference != nullptr && (!reference->isVisible() || reference->isMinimized())) {
        reference = nullptr;
    }
    QScreen* screen = reference != nullptr ? reference->screen() : widget->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect area = screen->availableGeometry();
    const QPoint centre =
        reference != nullptr ? reference->frameGeometry().center() : area.center();
    const QSize size = widget->frameGeometry().size();
    // right() is the last pixel inside, hence the + 1: in an area from 0 to 1919, a 400 wide frame
    // stops at 1520. For a 2000 wide frame the limit would be -80; max raises it to 0, because
    // clamp needs ordered bounds.
    const int x = std::clamp(centre.x() - size.width() / 2, area.left(),
                             std::max(area.left(), area.right() + 1 - size.width()));
    const int y = std::clamp(centre.y() - size.height() / 2, area.top(),
                             std::max(area.top(), area.bottom() + 1 - size.height()));
    widget->move(x, y);
}
