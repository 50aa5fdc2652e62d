// The eleven library functions over hidapi.
#include "device/hid_device.h"

#include <hidapi.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hidlib/common/device_strings.h"
#include "hidlib/common/library_version.h"
#include "hidlib/common/status.h"
#include "hidlib/common/string_copy.h"
#include "hidlib/hidapi/descriptor_source.h"
#include "hidlib/hidapi/device_object.h"
#include "hidlib/hidapi/device_snapshot.h"
#include "hidlib/hidapi/enumeration.h"
#include "hidlib/hidapi/hidapi_session.h"
#include "hidlib/hidapi/hidlib_hidapi.h"
#include "hidlib/hidapi/report_descriptor.h"

// hid_get_device_info, which checks the ids of the device a path opened, came with 0.13.
#if HID_API_VERSION < HID_API_MAKE_VERSION(0, 13, 0)
#error "hidapi 0.13 or later is needed"
#endif

namespace {

using hidlib::kHidFailure;
using hidlib::StatusOf;

// The one snapshot that counting, reading strings by index and opening share. Until the first
// count it is empty, so each lookup by index fails.
DeviceSnapshot& Snapshot() {
    static DeviceSnapshot snapshot;
    return snapshot;
}

// Closes the device on each early return of HidDevice_Open.
struct DeviceCloser {
    void operator()(hid_device* device) const { hid_close(device); }
};
using OpenDevice = std::unique_ptr<hid_device, DeviceCloser>;

// The snapshot may be older than the devnode: after a replug, /dev/hidraw3 can belong to another
// device. Comparing the ids of what was really opened catches a device of another kind. The info
// belongs to hidapi and is not freed here.
bool CarriesIds(hid_device* device, const SnapshotEntry& entry) {
    const hid_device_info* info = hid_get_device_info(device);
    return info != nullptr && info->vendor_id == entry.vendorId &&
           info->product_id == entry.productId;
}

// Zero (no output report, or a descriptor that cannot be read or parsed) fails the open.
std::uint16_t LearnOutputReportLength(hid_device* device, const std::string& path) {
    const std::optional<std::vector<std::uint8_t>> descriptor = ReadReportDescriptor(device, path);
    if (!descriptor) {
        return 0;
    }
    const OutputReportLength length = ParseOutputReportLength(*descriptor);
    // The handle keeps the length in 16 bits. Without the limit, 65536 would be cut to 0 and 65537
    // to 1.
    if (length.error != DescriptorError::kNone ||
        length.bytes > std::numeric_limits<std::uint16_t>::max()) {
        return 0;
    }
    return static_cast<std::uint16_t>(length.bytes);
}

}  // namespace

std::uint32_t HidDevice_GetNumHidDevices(std::uint16_t vid, std::uint16_t pid) {
    // Each call enumerates afresh and replaces the snapshot, even when nothing was found, so
    // indexes from an earlier count must not be used after it.
    Snapshot().Replace(vid, pid, EnumerateDevices(vid, pid));
    return static_cast<std::uint32_t>(Snapshot().Count());
}

HidStatus HidDevice_GetHidString(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                                 std::uint8_t stringType, char* buffer, std::uint32_t length) {
    const SnapshotEntry* entry = Snapshot().Find(index, vid, pid);
    if (entry == nullptr) {
        return kHidFailure;
    }
    return hidlib::CopyString(hidlib::FindString(entry->strings, stringType), buffer, length);
}

HidStatus HidDevice_Open(DeviceHandle* device, std::uint32_t index, std::uint16_t vid,
                         std::uint16_t pid, std::uint16_t) {
    // The caller's handle is set to null before anything else can fail, so after a failed open
    // HidDevice_IsOpened answers FALSE for it.
    if (device == nullptr) {
        return kHidFailure;
    }
    *device = nullptr;
    const SnapshotEntry* entry = Snapshot().Find(index, vid, pid);
    if (entry == nullptr || !EnsureHidapiStarted()) {
        return kHidFailure;
    }
    // EnumerateDevices takes no entry without a path, so the optional holds a value here.
    const std::string& path = *entry->strings.path;
    OpenDevice opened(hid_open_path(path.c_str()));
    if (!opened || !CarriesIds(opened.get(), *entry)) {
        return kHidFailure;
    }
    const std::uint16_t outputReportLength = LearnOutputReportLength(opened.get(), path);
    if (outputReportLength == 0) {
        return kHidFailure;
    }
    // Allocating and copying the strings come before `opened` gives up the device: if either
    // throws, the device is still closed.
    auto object = std::make_unique<HidDeviceObject>();
    object->strings = entry->strings;
    object->outputReportLength = outputReportLength;
    // Ownership passes to the object and then to the caller, who ends it with HidDevice_Close.
    object->device = opened.release();
    *device = object.release();
    return kHidSuccess;
}

void HidDevice_SetTimeouts(DeviceHandle device, std::uint32_t getReportTimeout,
                           std::uint32_t setReportTimeout) {
    if (device == nullptr) {
        return;
    }
    device->getReportTimeout = getReportTimeout;
    device->setReportTimeout = setReportTimeout;
}

BOOL HidDevice_IsOpened(DeviceHandle device) {
    // Looks at the handle only, so an unplugged device still counts as opened until it is closed.
    return device != nullptr ? TRUE : FALSE;
}

HidStatus HidDevice_Close(DeviceHandle device) {
    if (device == nullptr) {
        return kHidFailure;
    }
    // Frees the object on return, after hid_close. The handle is invalid from then on, and the
    // caller must drop it.
    const std::unique_ptr<HidDeviceObject> object(device);
    // hid_close reports nothing: closing an open device always succeeds.
    hid_close(object->device);
    return kHidSuccess;
}

HidStatus HidDevice_GetString(DeviceHandle device, std::uint8_t stringType, char* buffer,
                              std::uint32_t length) {
    if (device == nullptr) {
        return kHidFailure;
    }
    // Reads the copy made at open, so neither a new count nor an unplug changes the answer.
    return hidlib::CopyString(hidlib::FindString(device->strings, stringType), buffer, length);
}

std::uint16_t HidDevice_GetOutputReportBufferLength(DeviceHandle device) {
    // 0 means a null handle, since HidDevice_Open refuses a device whose length is 0.
    return device != nullptr ? device->outputReportLength : 0;
}

HidStatus HidDevice_SetOutputReport_Interrupt(DeviceHandle device, const std::uint8_t* buffer,
                                              std::uint32_t length) {
    if (device == nullptr || buffer == nullptr || length == 0) {
        return kHidFailure;
    }
    const int written = hid_write(device->device, buffer, length);
    // A short write is a failure too: 64 of 65 bytes does not count as sent. The sign is tested
    // before the cast, which would turn hidapi's error value -1 into 4294967295.
    return StatusOf(written >= 0 && static_cast<std::uint32_t>(written) == length);
}

void HidDevice_GetHidGuid(GUID* hidGuid) {
    if (hidGuid != nullptr) {
        *hidGuid = kHidInterfaceClassGuid;
    }
}

HidStatus HidDevice_GetHidLibraryVersion(std::uint8_t* major, std::uint8_t* minor, BOOL* release) {
    return hidlib::AnswerLibraryVersion(major, minor, release);
}
