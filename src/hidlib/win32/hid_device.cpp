// The eleven library functions over SetupAPI and hid.dll, reached through the HidPlatform seam.
#include "device/hid_device.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "hidlib/common/device_strings.h"
#include "hidlib/common/enumeration_snapshot.h"
#include "hidlib/common/library_version.h"
#include "hidlib/common/status.h"
#include "hidlib/common/string_copy.h"
#include "hidlib/win32/device_object.h"
#include "hidlib/win32/device_record.h"
#include "hidlib/win32/enumeration.h"
#include "hidlib/win32/hid_platform.h"
#include "hidlib/win32/hidlib_win32.h"
#include "hidlib/win32/report_write.h"

namespace {

using hidlib::kHidFailure;
using hidlib::StatusOf;
using Snapshot = hidlib::EnumerationSnapshot<hidwin::DeviceRecord>;

// One snapshot serves the count, string and open calls, so an index has meaning only together with
// the ids of the latest count.
Snapshot& LastCount() {
    static Snapshot snapshot;
    return snapshot;
}

HidStatus CopyRecordString(const hidwin::DeviceRecord& record, std::uint8_t stringType,
                           char* buffer, std::uint32_t length) {
    return hidlib::CopyString(hidlib::FindString(record.strings, stringType), buffer, length);
}

// Closes the file unless ownership was handed on.
class FileGuard {
public:
    FileGuard(hidwin::HidPlatform& platform, hidwin::PlatformFile file)
        : m_platform(platform), m_file(file) {}
    ~FileGuard() {
        // Null both when the open failed and after release(), and in neither case is there a file
        // to close.
        if (m_file != nullptr) {
            m_platform.CloseInterface(m_file);
        }
    }
    // A copy would close the same file a second time.
    FileGuard(const FileGuard&) = delete;
    FileGuard& operator=(const FileGuard&) = delete;
    hidwin::PlatformFile get() const { return m_file; }
    // Whoever takes the file must close it, as the destructor then has nothing left to do.
    hidwin::PlatformFile release() { return std::exchange(m_file, nullptr); }

private:
    hidwin::HidPlatform& m_platform;
    hidwin::PlatformFile m_file;
};

}  // namespace

std::uint32_t HidDevice_GetNumHidDevices(std::uint16_t vid, std::uint16_t pid) {
    Snapshot& snapshot = LastCount();
    // Every count enumerates afresh and replaces the last one, so earlier indices lapse: if the
    // first of two devices has gone, the one that was index 1 is now index 0.
    snapshot.Replace(vid, pid, hidwin::EnumerateDevices(hidwin::SystemHidPlatform(), vid, pid));
    return static_cast<std::uint32_t>(snapshot.Count());
}

HidStatus HidDevice_GetHidString(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                                 std::uint8_t stringType, char* buffer, std::uint32_t length) {
    // Answered from the strings read during the count, without touching the device, so they can
    // still be read after it has been unplugged.
    const hidwin::DeviceRecord* record = LastCount().Find(index, vid, pid);
    return record != nullptr ? CopyRecordString(*record, stringType, buffer, length) : kHidFailure;
}

HidStatus HidDevice_Open(DeviceHandle* device, std::uint32_t index, std::uint16_t vid,
                         std::uint16_t pid, std::uint16_t) {
    if (device == nullptr) {
        return kHidFailure;
    }
    *device = nullptr;
    const hidwin::DeviceRecord* record = LastCount().Find(index, vid, pid);
    if (record == nullptr) {
        return kHidFailure;
    }
    hidwin::HidPlatform& platform = hidwin::SystemHidPlatform();
    // From here the guard owns the file, so each early return below closes it.
    FileGuard file(platform,
                   platform.OpenInterface(record->interfacePath, hidwin::FileAccess::kWrite));
    if (file.get() == nullptr) {
        return kHidFailure;
    }
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t outputReportLength = 0;
    // The ids are read again because the device behind the path may have changed since the count.
    // A zero report length is refused, so a later length of 0 from
    // HidDevice_GetOutputReportBufferLength can only mean a null handle.
    if (!platform.GetAttributes(file.get(), &vendorId, &productId) ||
        vendorId != record->vendorId || productId != record->productId ||
        !platform.GetOutputReportLength(file.get(), &outputReportLength) ||
        outputReportLength == 0) {
        return kHidFailure;
    }
    // Allocated while the guard still owns the file: if this or the record copy below throws, the
    // file is closed and `*device` stays null.
    auto object = std::make_unique<HidDeviceObject>();
    // A copy, because the next count replaces the snapshot that `record` points into.
    object->record = *record;
    object->outputReportLength = outputReportLength;
    // Ownership moves only now that nothing after it can throw; from here HidDevice_Close is what
    // closes the file.
    object->file = file.release();
    *device = object.release();
    return kHidSuccess;
}

void HidDevice_SetTimeouts(DeviceHandle device, std::uint32_t getReportTimeout,
                           std::uint32_t setReportTimeout) {
    if (device == nullptr) {
        return;
    }
    // Kept per handle. The set timeout applies from the next write on, and until this call a write
    // uses kDefaultSetReportTimeout.
    device->getReportTimeout = getReportTimeout;
    device->setReportTimeout = setReportTimeout;
}

BOOL HidDevice_IsOpened(DeviceHandle device) {
    // Tests for null only, so the answer stays TRUE after an unplug. It cannot recognise a closed
    // handle, so callers must drop theirs after closing.
    return device != nullptr ? TRUE : FALSE;
}

HidStatus HidDevice_Close(DeviceHandle device) {
    if (device == nullptr) {
        return kHidFailure;
    }
    // Takes the object back so that it is deleted after the file is closed, even when
    // CloseInterface reports failure. The handle is therefore spent whatever the status, and must
    // not be closed twice.
    const std::unique_ptr<HidDeviceObject> object(device);
    return StatusOf(hidwin::SystemHidPlatform().CloseInterface(object->file));
}

HidStatus HidDevice_GetString(DeviceHandle device, std::uint8_t stringType, char* buffer,
                              std::uint32_t length) {
    // Reads the handle's own copy, so neither a later count nor an unplug changes the answer.
    return device != nullptr ? CopyRecordString(device->record, stringType, buffer, length)
                             : kHidFailure;
}

std::uint16_t HidDevice_GetOutputReportBufferLength(DeviceHandle device) {
    return device != nullptr ? device->outputReportLength : 0;
}

HidStatus HidDevice_SetOutputReport_Interrupt(DeviceHandle device, const std::uint8_t* buffer,
                                              std::uint32_t length) {
    if (device == nullptr || buffer == nullptr || length == 0) {
        return kHidFailure;
    }
    // The length goes on as given, without a comparison with outputReportLength, and the timeout
    // is the one held by this handle.
    return StatusOf(hidwin::WriteWholeReport(hidwin::SystemHidPlatform(), device->file, buffer,
                                             length, device->setReportTimeout));
}

void HidDevice_GetHidGuid(GUID* hidGuid) {
    if (hidGuid == nullptr) {
        return;
    }
    // The platform hands out its own GUID type, so the fields are copied one by one.
    const hidwin::GuidFields fields = hidwin::SystemHidPlatform().HidInterfaceClass();
    hidGuid->Data1 = fields.data1;
    hidGuid->Data2 = fields.data2;
    hidGuid->Data3 = fields.data3;
    for (std::size_t i = 0; i < fields.data4.size(); ++i) {
        hidGuid->Data4[i] = fields.data4[i];
    }
}

HidStatus HidDevice_GetHidLibraryVersion(std::uint8_t* major, std::uint8_t* minor, BOOL* release) {
    return hidlib::AnswerLibraryVersion(major, minor, release);
}
