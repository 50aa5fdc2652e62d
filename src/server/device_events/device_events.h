// How the server learns that an attenuator came or went. Each program links one source: the
// system's (udev on Linux, device-interface notifications on Windows) for real devices, the
// bench's for the simulated build. The source delivers on the server's event loop, like the
// panel's notifications on its GUI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

// Only the loop's name: the bench's source, built against the device types, must not see the
// system headers that Asio's own brings.
namespace asio {
class io_context;
}  // namespace asio

namespace scpi {

enum class DeviceChange { Arrival, Removal };

/// Receives each change of a HID device interface with the interface's name.
using DeviceChangeSink = std::function<void(DeviceChange change, const std::wstring& name)>;

/// A running source; events stop when it is destroyed.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;

    /// False for a source that announces removals only.
    virtual bool AnnouncesArrivals() const = 0;
};

/// Starts the linked source. Null when the platform gives none (the server then notices an
/// unplugged device by its failing write, and opens it afresh for the next command).
std::unique_ptr<DeviceEvents> StartDeviceEvents(asio::io_context& io, DeviceChangeSink sink);

}  // namespace scpi
