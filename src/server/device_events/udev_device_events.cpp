// On Linux the system announces hidraw nodes through udev. The monitor's socket joins the
// server's event loop as a descriptor that Asio waits on, so no thread and no timer is needed.
#include <unistd.h>

#include <asio/posix/stream_descriptor.hpp>

#include "platform/linux/udev_monitor.h"
#include "server/device_events/device_events.h"

namespace scpi {

namespace {

class UdevEvents : public DeviceEvents {
public:
    // `descriptor` is a duplicate of the monitor's socket: the monitor closes its own.
    UdevEvents(asio::io_context& io, std::unique_ptr<platform::UdevMonitor> monitor, int descriptor,
               DeviceChangeSink sink)
        : m_monitor(std::move(monitor)), m_sink(std::move(sink)), m_descriptor(io, descriptor) {
        Wait();
    }

    ~UdevEvents() override {
        asio::error_code ignored;
        m_descriptor.close(ignored);
    }

    bool AnnouncesArrivals() const override { return true; }

private:
    void Wait() {
        m_descriptor.async_wait(
            asio::posix::stream_descriptor::wait_read, [this](const asio::error_code& error) {
                if (error) {
                    return;  // closed: the source is going away
                }
                m_monitor->Drain([this](UINT event, const std::wstring& name) {
                    m_sink(event == DBT_DEVICEREMOVECOMPLETE ? DeviceChange::Removal
                                                             : DeviceChange::Arrival,
                           name);
                });
                Wait();
            });
    }

    std::unique_ptr<platform::UdevMonitor> m_monitor;
    DeviceChangeSink m_sink;
    asio::posix::stream_descriptor m_descriptor;
};

}  // namespace

std::unique_ptr<DeviceEvents> StartDeviceEvents(asio::io_context& io, DeviceChangeSink sink) {
    // The "udev" group announces a node after the rules have run, as the panel's watcher does.
    auto monitor = platform::UdevMonitor::Open(platform::UdevEventSource::kDaemon);
    if (!monitor) {
        return nullptr;
    }
    const int duplicate = ::dup(monitor->Descriptor());
    if (duplicate < 0) {
        return nullptr;
    }
    return std::make_unique<UdevEvents>(io, std::move(monitor), duplicate, std::move(sink));
}

}  // namespace scpi
