// VXI-11's numbers: the core and abort programs, their procedures, flags, read reasons and error
// codes, and the portmapper's (program 100000 version 2) that clients ask for the core's port.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "device/device_choice.h"

namespace vxi11 {

inline constexpr std::uint32_t kCoreProgram = 0x0607AF;
inline constexpr std::uint32_t kAbortProgram = 0x0607B0;
inline constexpr std::uint32_t kVersion = 1;

enum Procedure : std::uint32_t {
    kNull = 0,
    kDeviceAbort = 1,  // abort channel
    kCreateLink = 10,
    kDeviceWrite = 11,
    kDeviceRead = 12,
    kDeviceReadStb = 13,
    kDeviceTrigger = 14,
    kDeviceClear = 15,
    kDeviceRemote = 16,
    kDeviceLocal = 17,
    kDeviceLock = 18,
    kDeviceUnlock = 19,
    kDeviceEnableSrq = 20,
    kDeviceDocmd = 22,
    kDestroyLink = 23,
    kCreateIntrChan = 25,
    kDestroyIntrChan = 26,
};

enum Flag : std::uint32_t {
    kWaitLock = 0x01,
    kEnd = 0x08,
    kTermCharSet = 0x80,
};

enum Reason : std::uint32_t {
    kReasonRequestCount = 0x01,
    kReasonTermChar = 0x02,
    kReasonEnd = 0x04,
};

enum Error : std::int32_t {
    kNoError = 0,
    kSyntaxError = 1,
    kDeviceNotAccessible = 3,
    kInvalidLink = 4,
    kParameterError = 5,
    kChannelNotEstablished = 6,
    kNotSupported = 8,
    kOutOfResources = 9,
    kDeviceLocked = 11,
    kNoLockHeld = 12,
    kIoTimeout = 15,
    kIoError = 17,
    kInvalidAddress = 21,
    kAborted = 23,
    kChannelAlreadyEstablished = 29,
};

inline constexpr std::uint32_t kPortmapProgram = 100000;
inline constexpr std::uint32_t kPortmapVersion = 2;
inline constexpr unsigned short kPortmapPort = 111;

enum PortmapProcedure : std::uint32_t {
    kPmapNull = 0,
    kPmapSet = 1,
    kPmapUnset = 2,
    kPmapGetPort = 3,
    kPmapDump = 4,
};

inline constexpr std::uint32_t kIpProtoTcp = 6;
inline constexpr std::uint32_t kIpProtoUdp = 17;

/// The device a create_link names, as a device choice: "inst0" (and an empty name) is the server's
/// own choice (nullopt); "inst<N>" for N from 1 the attenuator listed N-th (`dravix-cli list`'s
/// index N-1); a name with '/' in it a device path; any other name a serial number.
std::optional<DeviceChoice> LinkChoice(std::string_view device);

}  // namespace vxi11
