/*
 * Polls from the event loop until another visible top-level window has a framework handle, then
 * arranges the pair once and ends the polling.
 */
#include "bench/window_arrangement.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "framework/qt/qt_window.h"

namespace {

constexpr int kGap = 8;

QWidget* ShownPanel(const QWidget& bench) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &bench && window->isVisible() && AfxQtHandle(window) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

void Arrange(QWidget& panel, QWidget& bench) {
    const QRect screen = panel.screen()->availableGeometry();
    const QRect panelFrame = panel.frameGeometry();
    // Qt's resize() takes a size without the frame while move() places the frame's corner, so the
    // decoration is subtracted before resizing.
    const QSize benchDecoration = bench.frameGeometry().size() - bench.size();

    const int room = screen.width() - panelFrame.width() - kGap;
    // With a screen 1000 wide and a panel of 600, room is 392: a bench of 500 shrinks to 392,
    // unless its minimum hint is larger.
    const int benchWidth =
        std::max(std::min(bench.frameGeometry().width(), room), bench.minimumSizeHint().width());
    const int benchHeight = std::min(bench.frameGeometry().height(), screen.height());
    bench.resize(benchWidth - benchDecoration.width(), benchHeight - benchDecoration.height());

    const int left = screen.left() + std::max(0, (room - benchWidth) / 2);
    panel.move(left, panelFrame.top());
    bench.move(left + panelFrame.width() + kGap,
               screen.top() + std::max(0, (screen.height() - benchHeight) / 2));
}

}  // namespace

void PlaceBesideThePanel(QWidget& bench) {
    // The panel's window appears inside its own modal loop, which offers no hook; look for it
    // from that loop.
    auto* timer = new QTimer(&bench);
    timer->setInterval(20);
    // As the context object, the bench ends the connection when destroyed, so the captured
    // reference cannot dangle.
    QObject::connect(timer, &QTimer::timeout, &bench, [timer, &bench] {
        if (QWidget* panel = ShownPanel(bench)) {
            timer->stop();
            // Deletion is deferred because the timer is still emitting the signal that runs this
            // lambda.
            timer->deleteLater();
            Arrange(*panel, bench);
        }
    });
    timer->start();
}
