/*
 * Copies one string of a record into a caller's buffer, with Find choosing the field and
 * CopyRecordString checking everything before it writes, so a failed copy leaves the buffer
 * untouched.
 */
#include "hidlib/win32/device_record.h"

#include <cstring>

#include "device/hid_device.h"

namespace hidwin {

namespace {

const std::optional<std::string>* Find(const DeviceRecord& record, std::uint8_t stringType) {
    switch (stringType) {
        case kSerialString:
            return &record.serial;
        case kProductString:
            return &record.product;
        case kPathString:
            return &record.path;
        case kManufacturerString:
            return &record.manufacturer;
        default:
            return nullptr;
    }
}

}  // namespace

bool CopyRecordString(const DeviceRecord& record, std::uint8_t stringType, char* buffer,
                      std::uint32_t length) {
    const std::optional<std::string>* text = Find(record, stringType);
    // The terminator needs room too: four characters fit a length of 5 but not 4, and a length of
    // 0 always fails.
    if (text == nullptr || !*text || buffer == nullptr || (*text)->size() >= length) {
        return false;
    }
    std::memcpy(buffer, (*text)->data(), (*text)->size());
    buffer[(*text)->size()] = '\0';
    return true;
}

}  // namespace hidwin
