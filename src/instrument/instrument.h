// The seam between the network side of the server and the instrument behind it. The network
// side (Asio, which brings the system's socket headers with it) sees only these plain types; the
// sessions and the attenuators they drive are built apart from it, against the device types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/device_choice.h"
#include "instrument/attenuator_overview.h"

namespace scpi {

/// One connection's instrument: takes its command lines in order and runs their commands a
/// bounded number at a time, so that the server can serve its connections in turns.
class LineHandler {
public:
    virtual ~LineHandler() = default;

    /// Takes the next command line (without its terminator). Only once the line before has run
    /// to its end.
    virtual void TakeLine(std::string_view line) = 0;

    /// Runs at most `budget` commands of the line taken, in order, and appends what they answer
    /// to `response`: the answers of one line joined by ';', and LF after the last once the
    /// line has run to its end (nothing for a line that asked nothing). Returns how many
    /// commands ran; 0 for a line without commands.
    virtual std::size_t RunCommands(std::size_t budget, std::string& response) = 0;

    /// True while commands of the line taken are still to run, or one still waits for its write.
    virtual bool LineUnfinished() const = 0;

    /// True while a command waits for its write to the device: RunCommands runs nothing until
    /// the write is done, and then the resume function is called, on the server's loop.
    virtual bool Waiting() const = 0;
    virtual void SetResume(std::function<void()> resume) = 0;

    /// True while a sequence this connection started is running: the connection is not idle,
    /// however long it sends nothing, since closing it would stop the run.
    virtual bool SequenceRunning() const { return false; }

    /// The line that was being received was longer than the server takes and was discarded.
    virtual void ReportDiscardedLine(std::size_t limit) = 0;

    /// The IEEE 488.2 status byte as *STB? reads it, with the message-available bit (MAV, 16)
    /// taken from `messageAvailable`: whether the transport holds a response not yet read,
    /// which only the transport knows. A VXI-11 device_readstb answers this.
    virtual std::uint8_t StatusByte(bool messageAvailable) = 0;

    /// IEEE 488.1 device clear (a VXI-11 device_clear): the line taken and its unanswered
    /// responses are dropped, a *OPC? waiting is released without an answer; the status
    /// registers, the error queue and the settings stay.
    virtual void DeviceClear() = 0;

    /// IEEE 488.2's query errors, which only a transport that reads on request (VXI-11) can
    /// see: a read asked for while no response is due (-420 "Query UNTERMINATED"), and a new
    /// line written while a response was still unread, which the transport then discards (-410
    /// "Query INTERRUPTED").
    virtual void ReportUnterminatedRead() = 0;
    virtual void ReportInterruptedQuery() = 0;

    /// The client's address and port ("192.0.2.7:50312"), once, before the first line: the
    /// writes it makes are recorded as its.
    virtual void SetPeer(std::string peer) { static_cast<void>(peer); }
};

/// The attenuators behind the server, shared by all its connections.
class Instrument {
public:
    virtual ~Instrument() = default;

    /// A session for a new connection, with the server's initial choice of device.
    virtual std::unique_ptr<LineHandler> NewSession() = 0;

    /// A session that starts with `choice` in place of the server's, for a transport that names
    /// the device as it connects (VXI-11's create_link). Nullopt: the server's choice.
    virtual std::unique_ptr<LineHandler> NewSession(const std::optional<DeviceChoice>& choice) = 0;

    /// The path of the attenuator that `choice` (nullopt: the server's) finds among those attached
    /// now; nullopt when it finds none, or several.
    virtual std::optional<std::string> ChosenPath(const std::optional<DeviceChoice>& choice) = 0;

    /// A device-interface arrival or removal named `name` (as the system's notifications name
    /// it).
    virtual void OnDeviceArrived(const std::wstring& name) = 0;
    virtual void OnDeviceRemoved(const std::wstring& name) = 0;

    /// The device events announce arrivals as well as removals: a choice that found no device
    /// is looked up again only after one. Without, it is looked up again for every command.
    virtual void FollowArrivals() = 0;

    /// The server is about to serve: attenuators attached now get their recorded state, where
    /// the instrument restores one, before any connection's command.
    virtual void RestoreAttached() {}

    /// Devices open at present.
    virtual std::size_t OpenCount() const = 0;

    /// The attached attenuators with what was last written to each, on the server's loop.
    /// Instruments without devices of their own (test doubles) have none.
    virtual AttenuatorOverviews Overview() const { return {}; }

    /// `post` hands a task to the server's loop from any thread, without running it at once;
    /// writes complete through it. Empty (as at first, and once the server has gone): a
    /// command waits for its write where it runs.
    virtual void SetCompletionPost(std::function<void(std::function<void()> task)> post) = 0;
};

}  // namespace scpi
