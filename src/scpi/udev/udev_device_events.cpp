// On Linux the system announces hidraw nodes through udev. The monitor's socket joins the
// server's event loop as a descriptor that Asio waits on, so no thread and no timer is needed.
#include <libudev.h>

#include <unistd.h>
#include <asio/posix/stream_descriptor.hpp>

#include "framework/qt/udev/udev_event.h"
#include "scpi/device_events.h"

namespace scpi {

namespace {

class UdevEvents : public DeviceEvents {
public:
    // `descriptor` is a duplicate of the monitor's socket: the monitor closes its own.
    UdevEvents(asio::io_context& io, udev* context, udev_monitor* monitor, int descriptor,
               DeviceChangeSink sink)
        : m_context(context),
          m_monitor(monitor),
          m_sink(std::move(sink)),
          m_descriptor(io, descriptor) {
        Wait();
    }

    ~UdevEvents() override {
        asio::error_code ignored;
        m_descriptor.close(ignored);
        udev_monitor_unref(m_monitor);
        udev_unref(m_context);
    }

    bool AnnouncesArrivals() const override { return true; }

private:
    void Wait() {
        m_descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                [this](const asio::error_code& error) {
                                    if (error) {
                                        return;  // closed: the source is going away
                                    }
                                    Drain();
                                    Wait();
                                });
    }

    // The monitor's socket is non-blocking: receive gives null once the queue is empty, and
    // also for a message it rejects, after which the next wait sees what follows.
    void Drain() {
        while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
            const auto change = TranslateUdevEvent(udev_device_get_action(device),
                                                   udev_device_get_subsystem(device),
                                                   udev_device_get_devnode(device));
            udev_device_unref(device);
            if (change) {
                m_sink(change->event == DBT_DEVICEREMOVECOMPLETE ? DeviceChange::Removal
                                                                 : DeviceChange::Arrival,
                       change->name);
            }
        }
    }

    udev* m_context;
    udev_monitor* m_monitor;
    DeviceChangeSink m_sink;
    asio::posix::stream_descriptor m_descriptor;
};

}  // namespace

std::unique_ptr<DeviceEvents> StartDeviceEvents(asio::io_context& io, DeviceChangeSink sink) {
    udev* context = udev_new();
    if (context == nullptr) {
        return nullptr;
    }
    // The "udev" group announces a node after the rules have run, as the panel's watcher does.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0 || udev_monitor_get_fd(monitor) < 0) {
        if (monitor != nullptr) {
            udev_monitor_unref(monitor);
        }
        udev_unref(context);
        return nullptr;
    }
    const int duplicate = ::dup(udev_monitor_get_fd(monitor));
    if (duplicate < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevEvents>(io, context, monitor, duplicate, std::move(sink));
}

}  // namespace scpi
