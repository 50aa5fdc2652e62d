/*
 * Maps a string type to a pointer into one device's strings, null for what is absent.
 */
#include "hidlib/hidapi/device_strings.h"

#include "device/hid_device.h"

namespace {

// Points into the optional itself, so the result lasts no longer than the record.
const std::string* Present(const std::optional<std::string>& text) {
    return text ? &*text : nullptr;
}

}  // namespace

const std::string* FindString(const DeviceStrings& strings, std::uint8_t stringType) {
    switch (stringType) {
        case kSerialString:
            return Present(strings.serial);
        case kProductString:
            return Present(strings.product);
        case kPathString:
            // Not an optional, so never null, even when empty.
            return &strings.path;
        case kManufacturerString:
            return Present(strings.manufacturer);
        default:
            return nullptr;
    }
}
