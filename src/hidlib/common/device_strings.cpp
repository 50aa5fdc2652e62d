/*
 * Resolves a string type through StringOfType to a pointer into the caller's record, valid only as
 * long as that record.
 */
#include "hidlib/common/device_strings.h"

namespace hidlib {

const std::string* FindString(const DeviceStrings& strings, std::uint8_t stringType) {
    const std::optional<std::string>* text = StringOfType(strings, stringType);
    return text != nullptr && *text ? &**text : nullptr;
}

}  // namespace hidlib
