// The HID device library interface the system calls.
//
// The system imports these eleven functions and contains none of them: a program links exactly
// one implementation (hidlib/hidapi for real attenuators, hidlib/sim for the simulated bench).
#pragma once

#include <cstdint>

#include "base/win_types.h"
#include "device/hid_interface_class.h"

/// Opaque handle of an open device, as the library hands it out. Null until an open succeeds.
using DeviceHandle = struct HidDeviceObject*;

/// Status of a library call: 0 is success, any other value a failure.
using HidStatus = std::uint8_t;
inline constexpr HidStatus kHidSuccess = 0;

/// Size of every string buffer the system passes, terminating zero included.
inline constexpr std::uint32_t kStringBufferLength = 260;

/// String types for HidDevice_GetHidString and HidDevice_GetString.
inline constexpr std::uint8_t kSerialString = 1;        ///< USB serial number
inline constexpr std::uint8_t kProductString = 2;       ///< USB product string
inline constexpr std::uint8_t kPathString = 3;          ///< device interface path
inline constexpr std::uint8_t kManufacturerString = 4;  ///< USB manufacturer string

inline constexpr std::uint16_t kAttenuatorVid = 0x10C4;
inline constexpr std::uint16_t kAttenuatorPid = 0x82CD;

/// The interface class of HID devices, the class their device-interface notifications name.
inline constexpr GUID kHidInterfaceClassGuid = HidInterfaceClassAs<GUID>();

/// Count of attached devices with these ids. Takes a fresh enumeration snapshot that the
/// index-taking calls use until the next count.
std::uint32_t HidDevice_GetNumHidDevices(std::uint16_t vid, std::uint16_t pid);

/// Copies the string of the given type of the device at `index` of the snapshot, zero-terminated,
/// into `buffer` of `length` bytes. A string that does not fit is a failure, never truncated.
HidStatus HidDevice_GetHidString(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                                 std::uint8_t stringType, char* buffer, std::uint32_t length);

/// Opens the device at `index` of the snapshot. On success `*device` is an open handle.
/// `numInputBuffers` sizes the input queue of libraries that read; nothing here reads.
HidStatus HidDevice_Open(DeviceHandle* device, std::uint32_t index, std::uint16_t vid,
                         std::uint16_t pid, std::uint16_t numInputBuffers);

/// Keeps the two time-outs in milliseconds. What a write does with `setReportTimeout` is
/// documented by each implementation.
void HidDevice_SetTimeouts(DeviceHandle device, std::uint32_t getReportTimeout,
                           std::uint32_t setReportTimeout);

/// Non-zero only for an open device; 0 for null and for whatever a failed open left.
BOOL HidDevice_IsOpened(DeviceHandle device);

/// Closes and frees the handle whatever the status; the handle must not be used afterwards.
HidStatus HidDevice_Close(DeviceHandle device);

/// The open device's string of the given type; the path is the one kept at open, so it reads
/// back after the device was unplugged. A failure for a null or failed handle.
HidStatus HidDevice_GetString(DeviceHandle device, std::uint8_t stringType, char* buffer,
                              std::uint32_t length);

/// Output report length in bytes, report id byte included; 0 for a null or failed handle.
std::uint16_t HidDevice_GetOutputReportBufferLength(DeviceHandle device);

/// Sends the whole buffer as one output report; success only when every byte went out.
HidStatus HidDevice_SetOutputReport_Interrupt(DeviceHandle device, const std::uint8_t* buffer,
                                              std::uint32_t length);

/// Fills in the interface class GUID of HID devices.
void HidDevice_GetHidGuid(GUID* hidGuid);

/// This library's version; a zero `release` marks a debug build.
HidStatus HidDevice_GetHidLibraryVersion(std::uint8_t* major, std::uint8_t* minor, BOOL* release);
