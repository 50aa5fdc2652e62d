// Watches udev for hidraw nodes coming and going, from the GUI thread's event loop.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "base/win_types.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

/// Where a watcher hears of devices.
enum class UdevEventSource {
    kDaemon,  ///< the udev daemon's events, sent once its rules (permissions among them) applied
    kKernel,  ///< the kernel's own uevents, the only ones where no udev daemon runs
};

/// The daemon's events where a udev daemon runs, else the kernel's. libudev's own answer to
/// whether the daemon runs: its control socket exists.
UdevEventSource SystemUdevEventSource();

/// Said once per process on standard error when the system has no udev daemon.
inline constexpr char kNoUdevDaemonNotice[] =
    "No udev daemon is running: device arrival and removal come from the kernel's own events.";

class UdevWatcher : public QObject {
    Q_OBJECT

public:
    /// Receives each hidraw arrival or removal, on the thread that created the watcher.
    using Sink = std::function<void(UINT event, const std::wstring& name)>;

    /// Starts watching the system's source (SystemUdevEventSource), with kNoUdevDaemonNotice on
    /// standard error the first time that is the kernel. Null when libudev cannot give a monitor
    /// (no netlink socket, no memory). Needs a QCoreApplication, whose event loop delivers the
    /// events.
    static std::unique_ptr<UdevWatcher> Create(Sink sink, QObject* parent = nullptr);

    /// Starts watching `source`, saying nothing.
    static std::unique_ptr<UdevWatcher> Create(Sink sink, UdevEventSource source,
                                               QObject* parent = nullptr);

    ~UdevWatcher() override;

private:
    UdevWatcher(udev* context, udev_monitor* monitor, Sink sink, QObject* parent);

    void Drain();

    udev* context_;
    udev_monitor* monitor_;
    Sink sink_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
