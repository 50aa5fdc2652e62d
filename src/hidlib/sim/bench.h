// The simulated bench: any number of virtual HID devices behind the eleven library functions of
// device/hid_device.h, and the controls that test fixtures and the demo's bench window drive
// them with.
//
// The bench is one process-wide world, as the library it stands in for is, behind one lock.
// Enumeration, opening, closing and these controls belong on one thread (the GUI thread, where
// device notifications are delivered, or the server's loop); writes may come from other threads,
// one per open handle, as an attenuator's writer makes them. Observers, the interface announcer
// and the enumeration hook run synchronously inside the call that caused them, without the lock,
// and may call back into the bench; an observer hears of a write on the thread that wrote, so
// it must be safe there and outlive every write that can reach it.
//
// What the library side does beyond device/hid_device.h:
// - An enumeration snapshot remembers device ids. Reading a string at an index reads the
//   device's record, so it still works after that device was unplugged; opening it fails.
// - A write succeeds only when the buffer is exactly the device's output report length, as on
//   the platform's own HID stack, and only on a handle opened since the device's last plug-in:
//   an unplugged device's handles stay dead after it comes back.
// - Writes complete at once unless the device's writeBlockMs fault holds them; the time-outs are
//   only recorded.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "hidlib/common/library_version.h"

namespace hidsim {

/// Identifies a device for as long as its world lasts; ids count from 1 again after Reset.
using DeviceId = std::uint32_t;
inline constexpr DeviceId kNoDevice = 0;

/// A full-speed interrupt endpoint's 64 bytes plus the report id byte.
inline constexpr std::uint16_t kDefaultOutputReportLength = 65;

/// The path a device of the demo gets: "sim://attenuator-<id>". No hidraw node or Windows
/// interface path looks like it, so a log line is never mistaken for real hardware.
std::string DefaultPath(DeviceId id);

/// What a device is when it is plugged in. The path is handed out byte for byte; it may hold any
/// bytes but zero.
struct DeviceProperties {
    std::string path;
    std::uint16_t vid = kAttenuatorVid;
    std::uint16_t pid = kAttenuatorPid;
    std::uint16_t outputReportLength = kDefaultOutputReportLength;
    std::string serial;  ///< empty: "SIM" and the id in four digits
    std::string product = "Simulated step attenuator";
    std::string manufacturer = "Dravix bench";
};

/// Per-device faults. They last until set otherwise, so a fault hits every call it applies to.
struct Faults {
    bool unreadablePath = false;  ///< HidDevice_GetHidString of the path at its index fails
    bool failOpen = false;        ///< HidDevice_Open fails
    bool failClose = false;       ///< HidDevice_Close frees the handle but reports failure
    bool failWrite = false;       ///< HidDevice_SetOutputReport_Interrupt fails
    /// HidDevice_SetOutputReport_Interrupt first blocks this long, as a stalled device holds a
    /// transfer, and then ends as the device is by then. The rest of the bench is not held up.
    std::uint32_t writeBlockMs = 0;
    bool operator==(const Faults&) const = default;
};

/// What a failed HidDevice_Open leaves in the caller's handle.
enum class FailedOpenHandle {
    Null,      ///< a null handle
    Sentinel,  ///< a non-null handle that no call accepts as open and that owns nothing
};

/// How a write that reached a device's handle ended. Only Delivered writes change the decoded
/// state; the others are recorded so that a log can show what was tried.
enum class WriteOutcome {
    Delivered,
    WriteFault,   ///< the device's failWrite fault
    Unplugged,    ///< the device is unplugged, or was since the handle was opened
    WrongLength,  ///< the buffer is not the device's output report length
};

/// One write as the device's handle received it: the bytes exactly as written.
struct Report {
    std::vector<std::uint8_t> bytes;
    std::chrono::steady_clock::time_point time;
    WriteOutcome outcome = WriteOutcome::Delivered;
    bool delivered() const { return outcome == WriteOutcome::Delivered; }
};

struct Timeouts {
    std::uint32_t getReport = 0;
    std::uint32_t setReport = 0;
    bool operator==(const Timeouts&) const = default;
};

/// How many of its latest writes a device keeps for Reports(); older ones are forgotten, so a
/// bench that runs for days does not grow without end. Far more than any test or log looks at.
inline constexpr std::size_t kReportRecordCap = 10000;

/// A copy of one device's state; the reports themselves come from Reports().
struct DeviceState {
    DeviceProperties properties;
    bool attached = false;
    Faults faults;
    /// Report 3 as last delivered: bytes 1-2, high byte first.
    std::optional<std::uint16_t> lastLevel;
    /// Report 1 as last delivered: bytes 1-8.
    std::optional<std::array<std::uint8_t, 8>> lastStepPattern;
    /// The step count that pattern encodes (N bytes 0x00, the rest 0xFF); empty for any other.
    std::optional<int> lastStepCount;
    /// Report 2 as last delivered: byte 1 (0x01 on, 0x00 off).
    std::optional<std::uint8_t> lastSwitching;
    std::uint32_t openAttempts = 0;
    std::uint32_t opens = 0;   ///< successful opens
    std::uint32_t closes = 0;  ///< HidDevice_Close calls on its handles, failing ones included
    std::uint32_t outputLengthQueries = 0;
    std::optional<Timeouts> timeouts;  ///< as last set through any of its handles
    std::size_t openHandles = 0;       ///< handles opened and not yet closed
    std::size_t reportCount = 0;  ///< writes received, failed ones included, forgotten ones too
};

/// Calls of the library functions that do not take a handle.
struct CallCounts {
    std::uint32_t numHidDevices = 0;
    std::uint32_t hidString = 0;
    std::uint32_t open = 0;
    std::uint32_t libraryVersion = 0;
    /// Calls that took a handle HidDevice_Close had already closed: a caller's use after close.
    std::uint32_t closedHandleCalls = 0;
};

/// What HidDevice_GetHidLibraryVersion answers; a non-zero status fails and writes nothing.
struct LibraryVersion {
    std::uint8_t major = hidlib::kHidLibraryVersionMajor;
    std::uint8_t minor = hidlib::kHidLibraryVersionMinor;
    BOOL release = TRUE;
    HidStatus status = kHidSuccess;
};

enum class EventKind {
    Attached,         ///< plugged in (Attach or Reattach)
    Detached,         ///< unplugged
    ReportReceived,   ///< a write reached one of its handles; `report` says how it ended
    SettingsChanged,  ///< faults or output report length changed
};

struct Event {
    EventKind kind;
    DeviceId device;
    std::optional<Report> report;  ///< for ReportReceived only
};

/// Back to an empty world: no devices, no faults, no observers, no hook, the default library
/// version, null handles from failed opens, counters at zero. No notifications are sent; the
/// interface announcer, which belongs to the platform and not to the world, stays.
/// Handles of the previous world stay safe to pass: not open, every call on them fails, and
/// HidDevice_Close frees them.
void Reset();

/// Plugs in a new attenuator at the end of the enumeration order, tells the observers and then
/// announces the arrival of a HID interface. kNoDevice for an empty path or one holding a zero.
DeviceId Attach(const std::string& path,
                std::uint16_t outputReportLength = kDefaultOutputReportLength);

/// As above, with every property given, other vendor and product ids included.
DeviceId Attach(const DeviceProperties& properties);

/// An attenuator with the next DefaultPath.
DeviceId AttachAttenuator();

/// Unplugs the device, tells the observers and then announces the removal. Its open handles
/// stay open handles whose path reads back, but writes on them fail. False for an unknown or
/// already unplugged device.
bool Detach(DeviceId device);

/// Plugs an unplugged device back in, at the end of the enumeration order, with arrival as for
/// Attach. False for an unknown or attached device.
bool Reattach(DeviceId device);

/// Every device of this world, plugged in or not, in id order.
std::vector<DeviceId> Devices();

/// The plugged-in devices of every id, in enumeration order.
std::vector<DeviceId> AttachedDevices();

std::optional<DeviceState> State(DeviceId device);

/// The device's latest writes, at most kReportRecordCap of them, oldest first.
std::vector<Report> Reports(DeviceId device);

/// False for an unknown device.
bool SetFaults(DeviceId device, const Faults& faults);

/// Any length, 0 included; the next length query and write see it. False for an unknown device.
bool SetOutputReportLength(DeviceId device, std::uint16_t length);

void SetFailedOpenHandle(FailedOpenHandle kind);

/// `hook` runs after every HidDevice_GetHidString with the index it was asked for, and may
/// attach and detach devices; an empty function removes it. A library call made from inside
/// the hook does not run it again.
void SetEnumerationHook(std::function<void(std::uint32_t indexJustRead)> hook);

void SetLibraryVersion(const LibraryVersion& version);

CallCounts Calls();

/// The device an open handle of this world refers to; empty for any other handle.
std::optional<DeviceId> DeviceOf(DeviceHandle handle);

/// Handles of this world that are open and not yet closed, on all devices.
std::size_t LiveHandles();

/// `observer` is called after every change; the id removes it again.
int AddObserver(std::function<void(const Event&)> observer);

/// Safe from inside an observer, the removed one included.
void RemoveObserver(int id);

enum class InterfaceChange { Arrival, Removal };

/// Hears what the platform would announce: every plug-in and unplug of a device, whatever its
/// ids, as the arrival or removal of a HID interface named by the device's path. It runs after
/// the observers, once the world has changed, so that a window refilling its list on the
/// announcement sees the new set.
using InterfaceAnnouncer = std::function<void(InterfaceChange change, const std::string& path)>;

/// Puts `announcer` in place of the one before (an empty function: none). The bench's device
/// source turns announcements into the framework's device notifications; the bench itself knows
/// no window. Reset leaves it in place.
void SetInterfaceAnnouncer(InterfaceAnnouncer announcer);

}  // namespace hidsim
