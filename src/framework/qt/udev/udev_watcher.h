// Watches udev for hidraw nodes coming and going, from the GUI thread's event loop: a socket
// notifier on the descriptor of a platform udev monitor.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "base/win_types.h"
#include "platform/linux/udev_monitor.h"

class QSocketNotifier;

class UdevWatcher : public QObject {
    Q_OBJECT

public:
    /// Receives each hidraw arrival or removal, on the thread that created the watcher.
    using Sink = std::function<void(UINT event, const std::wstring& name)>;

    /// Starts watching the system's source (platform::SystemUdevEventSource), with
    /// platform::kNoUdevDaemonNotice on standard error the first time that is the kernel. Null
    /// when libudev cannot give a monitor (no netlink socket, no memory). Needs a
    /// QCoreApplication, whose event loop delivers the events.
    static std::unique_ptr<UdevWatcher> Create(Sink sink, QObject* parent = nullptr);

    /// Starts watching `source`, saying nothing.
    static std::unique_ptr<UdevWatcher> Create(Sink sink, platform::UdevEventSource source,
                                               QObject* parent = nullptr);

    ~UdevWatcher() override;

private:
    UdevWatcher(std::unique_ptr<platform::UdevMonitor> monitor, Sink sink, QObject* parent);

    static std::unique_ptr<UdevWatcher> Watch(std::unique_ptr<platform::UdevMonitor> monitor,
                                              Sink sink, QObject* parent);

    std::unique_ptr<platform::UdevMonitor> monitor_;
    Sink sink_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
