/*
 * Activates windows and waits through QTest, which keeps processing events meanwhile; a handle
 * with no widget counts as active at once.
 */
#include "support/window_activation.h"

#include <QTest>
#include <QWidget>

#include "framework/qt/qt_window.h"

bool ActivateAndWait(HWND hwnd) {
    QWidget* window = AfxQtWidget(hwnd);
    if (window == nullptr) {
        return true;
    }
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}
