/*
 * Turns the platform's interface list into records for one pair of ids. Each interface is opened
 * for query only, matched by its attributes, read while open and closed before the next.
 */
#include "hidlib/win32/enumeration.h"

#include <utility>

namespace hidwin {

namespace {

std::optional<std::string> NarrowString(HidPlatform& platform, PlatformFile file, StringKind kind) {
    // Empty both when the platform has no string and when the conversion fails; the device is
    // listed either way.
    const std::optional<std::u16string> text = platform.GetString(file, kind);
    return text ? platform.ToThreadCodePage(*text) : std::nullopt;
}

}  // namespace

std::vector<DeviceRecord> EnumerateDevices(HidPlatform& platform, std::uint16_t vid,
                                           std::uint16_t pid) {
    std::vector<DeviceRecord> records;
    for (std::u16string& interfacePath : platform.EnumerateInterfaces()) {
        const PlatformFile file = platform.OpenInterface(interfacePath, FileAccess::kQuery);
        if (file == nullptr) {
            continue;
        }
        DeviceRecord record;
        // The ids are compared only after GetAttributes succeeds, since it fills them in.
        if (platform.GetAttributes(file, &record.vendorId, &record.productId) &&
            record.vendorId == vid && record.productId == pid) {
            record.strings.path = platform.ToThreadCodePage(interfacePath);
            record.strings.serial = NarrowString(platform, file, StringKind::kSerial);
            record.strings.product = NarrowString(platform, file, StringKind::kProduct);
            record.strings.manufacturer = NarrowString(platform, file, StringKind::kManufacturer);
            // Moved last, because the narrow path above is made from it.
            record.interfacePath = std::move(interfacePath);
            records.push_back(std::move(record));
        }
        platform.CloseInterface(file);
    }
    return records;
}

}  // namespace hidwin
