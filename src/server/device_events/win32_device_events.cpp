// On Windows the system announces device interfaces through WM_DEVICECHANGE, which only a window
// receives. The server's loop waits on a completion port and pumps no messages, so the watch
// keeps its window on a thread of its own and hands each removal to the loop.
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "platform/win32/interface_removal_watch.h"
#include "server/device_events/device_events.h"

namespace scpi {

namespace {

class SystemEvents : public DeviceEvents {
public:
    explicit SystemEvents(std::unique_ptr<platform::InterfaceRemovalWatch> watch)
        : m_watch(std::move(watch)) {}

    // The watch passes removals only; an attenuator plugged in is found by the next command
    // that looks for one.
    bool AnnouncesArrivals() const override { return false; }

private:
    std::unique_ptr<platform::InterfaceRemovalWatch> m_watch;
};

}  // namespace

std::unique_ptr<DeviceEvents> StartDeviceEvents(asio::io_context& io, DeviceChangeSink sink) {
    auto watch = platform::InterfaceRemovalWatch::Start(
        [&io, sink = std::move(sink)](const std::wstring& name) {
            asio::post(io, [sink, name] { sink(DeviceChange::Removal, name); });
        });
    if (!watch) {
        return nullptr;
    }
    return std::make_unique<SystemEvents>(std::move(watch));
}

}  // namespace scpi
