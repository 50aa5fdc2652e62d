/*
 * Gives a window's program a painter between BeginPaint and EndPaint. The window's record owns the
 * HDC__, and the caller gets a bare pointer that is valid until EndPaint. A second BeginPaint
 * before that fails, which also keeps lastPaint from being replaced while a painter is on it.
 */
#include "framework/platform.h"
#include "framework/qt/window_registry.h"

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr || paint == nullptr || window->paintDc != nullptr) {
        return nullptr;
    }
    QWidget* widget = window->widget;
    auto dc = std::make_unique<HDC__>();
    dc->window = hwnd;
    if (window->inPaintEvent) {
        dc->painter = std::make_unique<QPainter>(widget);
    } else {
        // Outside a Qt paint event nothing may paint on the widget; the painting goes to an
        // image of the client area instead, which AfxQtLastPaint shows.
        window->lastPaint = QImage(widget->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and fErase below tells the program not to erase, so
        // the background is filled here.
        window->lastPaint.fill(widget->palette().window().color());
        dc->painter = std::make_unique<QPainter>(&window->lastPaint);
    }
    paint->hdc = dc.get();
    paint->fErase = FALSE;
    paint->rcPaint = {0, 0, widget->width(), widget->height()};
    window->paintDc = std::move(dc);
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr || paint == nullptr || window->paintDc == nullptr ||
        paint->hdc != window->paintDc.get()) {
        return FALSE;
    }
    // Destroys the QPainter, which ends the painting; on a widget this must happen before its
    // paint event returns.
    window->paintDc.reset();
    return TRUE;
}

QImage AfxQtLastPaint(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    return window != nullptr ? window->lastPaint : QImage();
}
