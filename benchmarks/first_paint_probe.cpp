// Preloaded (LD_PRELOAD) into a Qt program under measurement: once a top-level window has
// handled its first paint event, it writes the process's peak resident set (VmHWM, in kB) to the
// file named by FIRST_PAINT_REPORT and ends the process at once, with status 0. Its parent reads
// the time to the first painted window from the end. The peak comes from here, not from the
// parent's accounting of the child: a child spawned from a large parent starts with the parent's
// peak. The program itself is not changed.
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void ReportPeakAndEnd() {
    long peak = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::strncmp(line, "VmHWM:", 6) == 0) {
                peak = std::strtol(line + 6, nullptr, 10);
            }
        }
        std::fclose(status);
    }
    const char* report = std::getenv("FIRST_PAINT_REPORT");
    std::FILE* out = report != nullptr ? std::fopen(report, "w") : nullptr;
    if (out == nullptr || peak < 0) {
        _exit(3);
    }
    std::fprintf(out, "%ld\n", peak);
    _exit(std::fclose(out) == 0 ? 0 : 3);
}

class FirstPaintProbe : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow()) {
            // Queued, so the paint event is handled in full (and flushed) before the end.
            QMetaObject::invokeMethod(QCoreApplication::instance(), ReportPeakAndEnd,
                                      Qt::QueuedConnection);
        }
        return false;
    }
};

void InstallProbe() {
    QCoreApplication::instance()->installEventFilter(new FirstPaintProbe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
