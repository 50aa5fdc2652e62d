// The strings a device hands out, by the string types of device/hid_device.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device/hid_device.h"

namespace hidlib {

/// The strings of one device as a count found them. A handle keeps its own copy, so they read
/// back after the device is gone. None where the platform gave none.
struct DeviceStrings {
    std::optional<std::string> path;
    std::optional<std::string> serial;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
};

/// The member of `strings` that `stringType` names (kSerialString, kProductString, kPathString,
/// kManufacturerString); null for any other type. For any record with the four members.
template <typename Strings>
auto StringOfType(Strings& strings, std::uint8_t stringType) -> decltype(&strings.path) {
    switch (stringType) {
        case kSerialString:
            return &strings.serial;
        case kProductString:
            return &strings.product;
        case kPathString:
            return &strings.path;
        case kManufacturerString:
            return &strings.manufacturer;
        default:
            return nullptr;
    }
}

/// The string of type `stringType`; null for an unknown type and for a string the device does
/// not have.
const std::string* FindString(const DeviceStrings& strings, std::uint8_t stringType);

}  // namespace hidlib
