/*
 * Asks hidapi for the attached devices and copies the matches into snapshot entries, with their
 * wide strings converted to UTF-8. The entries own their strings, because hidapi's list is freed
 * on return.
 */
#include "hidlib/hidapi/enumeration.h"

#include <hidapi.h>

#include <memory>
#include <utility>

#include "hidlib/hidapi/hidapi_session.h"
#include "hidlib/hidapi/wide_to_utf8.h"

namespace {

struct EnumerationDeleter {
    void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};

}  // namespace

std::vector<SnapshotEntry> EnumerateDevices(std::uint16_t vid, std::uint16_t pid) {
    std::vector<SnapshotEntry> entries;
    if (!EnsureHidapiStarted()) {
        return entries;
    }
    // Frees the whole list on every way out; the loop only borrows its nodes.
    const std::unique_ptr<hid_device_info, EnumerationDeleter> list(hid_enumerate(vid, pid));
    for (const hid_device_info* info = list.get(); info != nullptr; info = info->next) {
        // Asked for vendor 0, hidapi lists every vendor, and this drops those whose id is not 0.
        // Entries without a path are skipped because HidDevice_Open dereferences it unchecked.
        if (info->vendor_id != vid || info->product_id != pid || info->path == nullptr) {
            continue;
        }
        SnapshotEntry entry;
        entry.vendorId = info->vendor_id;
        entry.productId = info->product_id;
        entry.strings.path = info->path;
        entry.strings.serial = WideToUtf8(info->serial_number);
        entry.strings.product = WideToUtf8(info->product_string);
        entry.strings.manufacturer = WideToUtf8(info->manufacturer_string);
        entries.push_back(std::move(entry));
    }
    return entries;
}
