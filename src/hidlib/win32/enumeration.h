// One count: the present HID interfaces that carry the asked-for ids.
#pragma once

#include <cstdint>
#include <vector>

#include "hidlib/win32/device_record.h"
#include "hidlib/win32/hid_platform.h"

namespace hidwin {

/// The interfaces whose vendor and product ids are exactly `vid` and `pid`, in the platform's
/// order, with their strings. An interface that cannot be opened or whose attributes cannot be
/// read is left out; every file opened here is closed again.
std::vector<DeviceRecord> EnumerateDevices(HidPlatform& platform, std::uint16_t vid,
                                           std::uint16_t pid);

}  // namespace hidwin
