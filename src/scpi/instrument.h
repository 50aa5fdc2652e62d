// The seam between the network side of the server and the instrument behind it. The network
// side (Asio, which brings the system's socket headers with it) sees only these plain types; the
// sessions and the attenuators they drive are built apart from it, against the device types.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace scpi {

/// One connection's instrument: takes its command lines in order.
class LineHandler {
public:
    virtual ~LineHandler() = default;

    /// Runs the line's commands in order. The answers of its queries, joined by ';', make the
    /// response line (without terminator); nullopt when the line asked nothing.
    virtual std::optional<std::string> HandleLine(std::string_view line) = 0;

    /// The line that was being received was longer than the server takes and was discarded.
    virtual void ReportDiscardedLine(std::size_t limit) = 0;
};

/// The attenuators behind the server, shared by all its connections.
class Instrument {
public:
    virtual ~Instrument() = default;

    /// A session for a new connection, with the server's initial choice of device.
    virtual std::unique_ptr<LineHandler> NewSession() = 0;

    /// A device-interface removal named `name` (as the system's notifications name it).
    virtual void OnDeviceRemoved(const std::wstring& name) = 0;

    /// Devices open at present.
    virtual std::size_t OpenCount() const = 0;
};

}  // namespace scpi
