// Acting inside a modal run: the test schedules what to do once the window is up, then starts
// the run; the work happens from within the run's nested loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

/// Once a visible top-level window titled `title` exists, runs `inside` with it (once).
inline void WhenWindowShown(const QString& title, std::function<void(QWidget*)> inside) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, title, inside]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == title) {
                timer->stop();
                timer->deleteLater();
                inside(w);
                return;
            }
        }
    });
    timer->start();
}
