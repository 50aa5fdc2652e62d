// One attenuator as a count found it: what opening it needs and the strings it hands out. A
// handle keeps its own copy, so the strings read back after the device is gone.
#pragma once

#include <cstdint>
#include <string>

#include "hidlib/common/device_strings.h"

namespace hidwin {

struct DeviceRecord {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::u16string interfacePath;  ///< as the platform lists it, for opening
    /// 8-bit forms; none where the platform gave no string or it has no exact 8-bit form.
    hidlib::DeviceStrings strings;
};

}  // namespace hidwin
