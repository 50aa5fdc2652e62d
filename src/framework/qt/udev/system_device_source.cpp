// On Linux the system's device-interface events come from udev.
#include <QCoreApplication>
#include <QPointer>

#include "framework/device_notify.h"
#include "framework/qt/udev/udev_watcher.h"

BOOL AfxStartSystemDeviceSource(const GUID& hidInterfaceClass) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (app == nullptr) {
        return FALSE;
    }
    // One watcher per application: a second start keeps the first, so no event arrives twice.
    static QPointer<UdevWatcher> running;
    if (running) {
        return TRUE;
    }
    auto created = UdevWatcher::Create(
        [hidInterfaceClass](UINT event, const std::wstring& name) {
            AfxBroadcastDeviceInterfaceChange(event, hidInterfaceClass, name);
        },
        app);
    if (!created) {
        return FALSE;
    }
    UdevWatcher* const watcher = created.release();
    // aboutToQuit comes while the event dispatcher still runs, so the socket notifier leaves it
    // in order. An application that never ran exec() deletes the watcher among its children.
    QObject::connect(app, &QCoreApplication::aboutToQuit, watcher, [watcher] { delete watcher; });
    running = watcher;
    return TRUE;
}
