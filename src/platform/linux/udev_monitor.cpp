#include "platform/linux/udev_monitor.h"

#include <libudev.h>

#include <cstdio>
#include <mutex>

#include "platform/linux/udev_event.h"

namespace platform {

namespace {

struct UdevUnref {
    void operator()(udev* context) const { udev_unref(context); }
};
struct MonitorUnref {
    void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
};
struct DeviceUnref {
    void operator()(udev_device* device) const { udev_device_unref(device); }
};
struct QueueUnref {
    void operator()(udev_queue* queue) const { udev_queue_unref(queue); }
};

}  // namespace

UdevEventSource SystemUdevEventSource() {
    // libudev's monitor joins the "udev" group wherever /dev is a devtmpfs, daemon or not, and
    // then hears nothing: the daemon is what sends to that group. The daemon's control socket
    // is what libudev itself takes as the sign that it runs, and udev_queue asks exactly that.
    const std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return UdevEventSource::kDaemon;
    }
    const std::unique_ptr<udev_queue, QueueUnref> queue(udev_queue_new(context.get()));
    if (queue && udev_queue_get_udev_is_active(queue.get()) == 0) {
        return UdevEventSource::kKernel;
    }
    return UdevEventSource::kDaemon;
}

std::unique_ptr<UdevMonitor> UdevMonitor::Open(UdevEventSource source) {
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return nullptr;
    }
    // The "udev" group carries events after udev has created the node and applied the rules
    // (permissions included). The kernel's group announces a node as soon as devtmpfs made it,
    // before any rule ran; without a daemon no rule ever runs, so that is as usable as it gets.
    std::unique_ptr<udev_monitor, MonitorUnref> monitor(udev_monitor_new_from_netlink(
        context.get(), source == UdevEventSource::kDaemon ? "udev" : "kernel"));
    if (!monitor) {
        return nullptr;
    }
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor.get()) < 0 ||
        udev_monitor_get_fd(monitor.get()) < 0) {
        return nullptr;
    }
    return std::unique_ptr<UdevMonitor>(new UdevMonitor(context.release(), monitor.release()));
}

std::unique_ptr<UdevMonitor> UdevMonitor::OpenSystem() {
    const UdevEventSource source = SystemUdevEventSource();
    auto monitor = Open(source);
    if (monitor && source == UdevEventSource::kKernel) {
        static std::once_flag said;
        std::call_once(said, [] { std::fprintf(stderr, "%s\n", kNoUdevDaemonNotice); });
    }
    return monitor;
}

UdevMonitor::UdevMonitor(udev* context, udev_monitor* monitor)
    : m_context(context), m_monitor(monitor) {}

UdevMonitor::~UdevMonitor() {
    udev_monitor_unref(m_monitor);
    udev_unref(m_context);
}

int UdevMonitor::Descriptor() const {
    return udev_monitor_get_fd(m_monitor);
}

void UdevMonitor::Drain(const Sink& sink) {
    // The monitor's socket is non-blocking, so receive returns null once the queue is empty. It
    // also returns null for a message it rejects; the descriptor is readable again for what
    // follows.
    while (auto* received = udev_monitor_receive_device(m_monitor)) {
        const std::unique_ptr<udev_device, DeviceUnref> device(received);
        const auto change = TranslateUdevEvent(udev_device_get_action(device.get()),
                                               udev_device_get_subsystem(device.get()),
                                               udev_device_get_devnode(device.get()));
        if (change) {
            sink(change->event, change->name);
        }
    }
}

}  // namespace platform
