// The contract every HID library build keeps, whatever it runs over: written once, run against
// each backend through a small adapter (one test program per backend, since each defines the
// same eleven functions). library_contract.h holds what needs no device, device_contract.h what
// needs devices the backend attaches itself; this header, what both use.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_device.h"

namespace contract {

using Bytes = std::vector<std::uint8_t>;

/// A device as a test plugs it: the strings are handed out as given.
struct ContractDevice {
    std::string path;
    std::string serial = "0001";
    std::string product = "Step attenuator";
    std::string manufacturer = "Bench";
    std::uint16_t vid = kAttenuatorVid;
    std::uint16_t pid = kAttenuatorPid;
    std::uint16_t outputReportLength = 65;
};

inline constexpr std::array<std::uint8_t, 4> kStringTypes = {kSerialString, kProductString,
                                                             kPathString, kManufacturerString};
inline constexpr char kUntouched = '#';

inline std::vector<char> UntouchedBuffer(std::size_t size = kStringBufferLength) {
    return std::vector<char>(size, kUntouched);
}

inline std::uint32_t Count() {
    return HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
}

/// The string of that type at `index` of the attenuator snapshot; none on failure.
inline std::optional<std::string> HidString(std::uint32_t index, std::uint8_t type) {
    std::vector<char> buffer = UntouchedBuffer();
    if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, type, buffer.data(),
                               kStringBufferLength) != kHidSuccess) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

/// The string of that type an open handle hands out; none on failure.
inline std::optional<std::string> HandleString(DeviceHandle handle, std::uint8_t type) {
    std::vector<char> buffer = UntouchedBuffer();
    if (HidDevice_GetString(handle, type, buffer.data(), kStringBufferLength) != kHidSuccess) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

/// Every call that takes a handle fails on `handle` and writes nothing.
inline void ExpectInert(DeviceHandle handle) {
    EXPECT_EQ(HidDevice_IsOpened(handle), FALSE);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(handle), 0);
    HidDevice_SetTimeouts(handle, 1000, 1000);
    const std::array<std::uint8_t, 3> report = {0x03, 0x00, 0x0A};
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, report.data(), report.size()),
              kHidSuccess);
    for (const std::uint8_t type : kStringTypes) {
        std::vector<char> buffer = UntouchedBuffer();
        EXPECT_NE(HidDevice_GetString(handle, type, buffer.data(), kStringBufferLength),
                  kHidSuccess)
            << "string type " << int{type};
        EXPECT_EQ(buffer, UntouchedBuffer()) << "string type " << int{type};
    }
}

}  // namespace contract
