// A udev monitor of hidraw nodes coming and going, for any event loop: the loop waits until the
// monitor's descriptor is readable and then drains it. The panel's Qt watcher and the SCPI
// server's Asio source both wait on one.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/win_types.h"

struct udev;
struct udev_monitor;

namespace platform {

/// Where a monitor hears of devices.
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

class UdevMonitor {
public:
    /// Receives each hidraw arrival (DBT_DEVICEARRIVAL) or removal (DBT_DEVICEREMOVECOMPLETE)
    /// with its interface name, as TranslateUdevEvent gives them.
    using Sink = std::function<void(UINT event, const std::wstring& name)>;

    /// Monitors `source`, saying nothing. Null when libudev cannot give a monitor (no netlink
    /// socket, no memory).
    static std::unique_ptr<UdevMonitor> Open(UdevEventSource source);

    /// Monitors the system's source (SystemUdevEventSource), with kNoUdevDaemonNotice on
    /// standard error the first time that is the kernel.
    static std::unique_ptr<UdevMonitor> OpenSystem();

    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    /// The monitor's socket, non-blocking, readable while events wait. The monitor closes it:
    /// whoever watches it stops before the monitor is destroyed.
    int Descriptor() const;

    /// Receives every event that waits and hands each hidraw arrival and removal to `sink`.
    void Drain(const Sink& sink);

private:
    UdevMonitor(udev* context, udev_monitor* monitor);

    udev* m_context;
    udev_monitor* m_monitor;
};

}  // namespace platform
