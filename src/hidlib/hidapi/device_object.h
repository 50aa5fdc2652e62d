// What a DeviceHandle points to in this build of the library. Only a successful open makes one,
// so every handle holds an open device until it is closed.
#pragma once

#include <hidapi.h>

#include <cstdint>

#include "hidlib/common/device_strings.h"

struct HidDeviceObject {
    hid_device* device = nullptr;   ///< owned, never null; closed by HidDevice_Close
    hidlib::DeviceStrings strings;  ///< kept from the open, so they outlive an unplug
    std::uint16_t outputReportLength = 0;
    std::uint32_t getReportTimeout = 0;
    std::uint32_t setReportTimeout = 0;
};
