// What a DeviceHandle points to in this build of the library. Only a successful open makes one,
// so every handle holds an open interface file until it is closed.
#pragma once

#include <cstdint>

#include "hidlib/win32/device_record.h"
#include "hidlib/win32/hid_platform.h"
#include "hidlib/win32/hidlib_win32.h"

struct HidDeviceObject {
    hidwin::PlatformFile file = nullptr;  ///< owned, never null; closed by HidDevice_Close
    hidwin::DeviceRecord record;          ///< kept from the open, so it outlives an unplug
    std::uint16_t outputReportLength = 0;
    std::uint32_t getReportTimeout = 0;
    std::uint32_t setReportTimeout = kDefaultSetReportTimeout;
};
