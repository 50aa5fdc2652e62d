// The strings of one device, as enumeration found them. A handle keeps its own copy, so they
// read back after the device is gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct DeviceStrings {
    std::string path;  ///< the hidraw devnode, e.g. /dev/hidraw3
    std::optional<std::string> serial;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
};

/// The string of type `stringType` (kSerialString, kProductString, kPathString,
/// kManufacturerString); null for an unknown type and for a string the device does not have.
const std::string* FindString(const DeviceStrings& strings, std::uint8_t stringType);
