// One attenuator as a count found it: what opening it needs and the strings it hands out. A
// handle keeps its own copy, so the strings read back after the device is gone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hidwin {

struct DeviceRecord {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::u16string interfacePath;  ///< as the platform lists it, for opening
    /// 8-bit forms; none where the platform gave no string or it has no exact 8-bit form.
    std::optional<std::string> path;
    std::optional<std::string> serial;
    std::optional<std::string> product;
    std::optional<std::string> manufacturer;
};

/// Copies the string of `stringType` (kSerialString, kProductString, kPathString,
/// kManufacturerString) and its terminating zero into `buffer` of `length` bytes. False, with the
/// buffer untouched, for an unknown type, a missing string, a null buffer or a string that does
/// not fit: a cut path could name another device, so nothing is ever truncated.
bool CopyRecordString(const DeviceRecord& record, std::uint8_t stringType, char* buffer,
                      std::uint32_t length);

}  // namespace hidwin
