// The eleven library functions over the bench's virtual devices.
#include "device/hid_device.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hidlib/common/device_strings.h"
#include "hidlib/common/library_version.h"
#include "hidlib/common/status.h"
#include "hidlib/common/string_copy.h"
#include "hidlib/sim/report_decode.h"
#include "hidlib/sim/world.h"

namespace {

using hidsim::Event;
using hidsim::EventKind;
using hidsim::Report;
using hidsim::WriteOutcome;
using hidsim::detail::DeviceOfHandle;
using hidsim::detail::DeviceRecord;
using hidsim::detail::FindDevice;
using hidsim::detail::FindHandle;
using hidsim::detail::TheWorld;
using hidsim::detail::WorldLock;
using hidsim::detail::WorldMutex;

using hidlib::CopyString;
using hidlib::kHidFailure;

// What a failed open leaves behind when the bench is set to hand out a non-null handle. It is
// never in the world's handle table, so every call treats it as not open and it owns nothing.
HidDeviceObject g_failedOpenSentinel;

const std::string* DeviceString(const DeviceRecord& record, std::uint8_t stringType) {
    return hidlib::StringOfType(record.state.properties, stringType);
}

// The device at `index` of the last count's snapshot, when the count was for these ids.
DeviceRecord* SnapshotDevice(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                             hidsim::DeviceId* id) {
    // An index is a position in the last count, so before the first count, or with other ids than
    // that count used, there is no device to find.
    const auto& snapshot = TheWorld().snapshot;
    const hidsim::DeviceId* found =
        snapshot.taken ? snapshot.devices.Find(index, vid, pid) : nullptr;
    if (found == nullptr) {
        return nullptr;
    }
    *id = *found;
    // Only the id comes from the snapshot; the record is the live one. A device unplugged since
    // the count is therefore still found, and a caller that cares must look at `attached` itself.
    return FindDevice(*id);
}

// Leaves `attached` unchecked, so the strings of a device that went away after the count can still
// be read. The caller holds the world's lock.
HidStatus ReadHidString(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                        std::uint8_t stringType, char* buffer, std::uint32_t length) {
    hidsim::DeviceId id = hidsim::kNoDevice;
    const DeviceRecord* record = SnapshotDevice(index, vid, pid, &id);
    if (record == nullptr) {
        return kHidFailure;
    }
    // This fault hides the path from reads by index only; HidDevice_GetString answers from the
    // path kept in the handle.
    if (stringType == kPathString && record->state.faults.unreadablePath) {
        return kHidFailure;
    }
    return CopyString(DeviceString(*record, stringType), buffer, length);
}

// Writes `*device` only on success and leaves the failure value to HidDevice_Open, which has
// already ruled out a null `device` and holds the lock.
HidStatus OpenDevice(DeviceHandle* device, std::uint32_t index, std::uint16_t vid,
                     std::uint16_t pid) {
    hidsim::DeviceId id = hidsim::kNoDevice;
    DeviceRecord* record = SnapshotDevice(index, vid, pid, &id);
    if (record == nullptr) {
        return kHidFailure;
    }
    // Counted before the refusals below, so a failed open of a known device raises openAttempts
    // but not opens. An index that matches no device raises neither.
    ++record->state.openAttempts;
    if (!record->state.attached || record->state.faults.failOpen) {
        return kHidFailure;
    }
    auto& world = TheWorld();
    auto object = std::make_unique<HidDeviceObject>();
    // The generation lets DeviceOfHandle turn away a handle from an earlier world, and the plug
    // count lets a write notice that the device was replugged after this open.
    object->world = world.generation;
    object->device = id;
    object->path = record->state.properties.path;
    object->plug = record->plug;
    *device = object.get();
    // The allocator may reuse the address of a closed handle. Without this erase, proper calls on
    // the new handle would be counted as uses after close.
    world.closedHandles.erase(object.get());
    // The key is a plain pointer computed before emplace runs, and std::move only casts, so the
    // key is right whichever argument is evaluated first.
    world.handles.emplace(object.get(), std::move(object));
    ++record->state.opens;
    ++record->state.openHandles;
    return kHidSuccess;
}

// The report ids differ, so at most one branch applies: 03 00 0C sets lastLevel to 12 and leaves
// the step and switching state alone. A report that no decoder accepts changes nothing.
void Decode(DeviceRecord& record, const std::vector<std::uint8_t>& bytes) {
    auto& state = record.state;
    if (const auto level = hidsim::DecodeLevel(bytes)) {
        state.lastLevel = level;
    } else if (const auto pattern = hidsim::DecodeStepPattern(bytes)) {
        state.lastStepPattern = pattern;
        // A pattern that is not a run of 0x00 followed by 0xFF empties the count, so that it never
        // describes an older pattern than lastStepPattern.
        state.lastStepCount = hidsim::StepCountOf(*pattern);
    } else if (const auto switching = hidsim::DecodeSwitching(bytes)) {
        state.lastSwitching = switching;
    }
}

// Every function that takes a handle says so first, so that a use after close is counted.
void NoteHandleUse(DeviceHandle device) {
    auto& world = TheWorld();
    // The pointer is only compared, never dereferenced, because the object behind a closed handle
    // has been freed.
    if (device != nullptr && world.closedHandles.contains(device)) {
        ++world.calls.closedHandleCalls;
    }
}

}  // namespace

std::uint32_t HidDevice_GetNumHidDevices(std::uint16_t vid, std::uint16_t pid) {
    const WorldLock lock(WorldMutex());
    auto& world = TheWorld();
    ++world.calls.numHidDevices;
    auto& snapshot = world.snapshot;
    // The enumeration asks for the count after every index. Unless a device came or went, or
    // other ids are asked for, the snapshot it would take is the one it has.
    if (snapshot.taken && snapshot.devices.IsFor(vid, pid) &&
        snapshot.plugChanges == world.plugChanges) {
        return static_cast<std::uint32_t>(snapshot.devices.Count());
    }
    std::vector<hidsim::DeviceId> found;
    // Walking plugOrder gives the indices their order. The lookup is used without a null check,
    // which relies on every plugged-in id having a record.
    for (const hidsim::DeviceId id : world.plugOrder) {
        const auto& properties = FindDevice(id)->state.properties;
        if (properties.vid == vid && properties.pid == pid) {
            found.push_back(id);
        }
    }
    snapshot.taken = true;
    // Remembers which state of plugOrder was counted. If this is 4 and a device is then plugged
    // in, the world moves to 5 and the next count rebuilds the snapshot instead of returning
    // early.
    snapshot.plugChanges = world.plugChanges;
    snapshot.devices.Replace(vid, pid, std::move(found));
    return static_cast<std::uint32_t>(snapshot.devices.Count());
}

HidStatus HidDevice_GetHidString(std::uint32_t index, std::uint16_t vid, std::uint16_t pid,
                                 std::uint8_t stringType, char* buffer, std::uint32_t length) {
    WorldLock lock(WorldMutex());
    auto& world = TheWorld();
    ++world.calls.hidString;
    // The answer is settled before the hook runs, so whatever the hook plugs or unplugs shows up
    // only in later calls.
    const HidStatus status = ReadHidString(index, vid, pid, stringType, buffer, length);
    // The flag keeps a hook that reads strings itself from being entered again without end.
    if (world.enumerationHook && !world.inEnumerationHook) {
        // A copy, because the hook may be replaced or the world reset while it runs without the
        // lock.
        const auto hook = world.enumerationHook;
        world.inEnumerationHook = true;
        // The hook plugs and unplugs devices through the bench, which takes the lock itself.
        lock.unlock();
        hook(index);
        lock.lock();
        // TheWorld() again: the hook may have reset the world.
        TheWorld().inEnumerationHook = false;
    }
    return status;
}

HidStatus HidDevice_Open(DeviceHandle* device, std::uint32_t index, std::uint16_t vid,
                         std::uint16_t pid, std::uint16_t /*numInputBuffers*/) {
    const WorldLock lock(WorldMutex());
    auto& world = TheWorld();
    ++world.calls.open;
    if (device == nullptr) {
        return kHidFailure;
    }
    // A non-null `device` is written on every path. Since a failure can leave the non-null
    // sentinel there, callers have to go by the status and not by the pointer.
    const HidStatus status = OpenDevice(device, index, vid, pid);
    if (status != kHidSuccess) {
        *device = world.failedOpenHandle == hidsim::FailedOpenHandle::Sentinel
                      ? &g_failedOpenSentinel
                      : nullptr;
    }
    return status;
}

void HidDevice_SetTimeouts(DeviceHandle device, std::uint32_t getReportTimeout,
                           std::uint32_t setReportTimeout) {
    const WorldLock lock(WorldMutex());
    NoteHandleUse(device);
    if (DeviceRecord* record = DeviceOfHandle(device)) {
        // The timeouts are stored with the device, not the handle, so two handles of one device
        // share the values set last. A handle that is not open is ignored.
        record->state.timeouts = hidsim::Timeouts{getReportTimeout, setReportTimeout};
    }
}

BOOL HidDevice_IsOpened(DeviceHandle device) {
    const WorldLock lock(WorldMutex());
    NoteHandleUse(device);
    // Stays TRUE after an unplug, since DeviceOfHandle does not look at `attached`. It turns FALSE
    // on close or when the handle belongs to an earlier world.
    return DeviceOfHandle(device) != nullptr ? TRUE : FALSE;
}

HidStatus HidDevice_Close(DeviceHandle device) {
    const WorldLock lock(WorldMutex());
    // Has to come before the insert into closedHandles below, so that a first close is not counted
    // as a use after close while a second one is.
    NoteHandleUse(device);
    if (FindHandle(device) == nullptr) {
        return kHidFailure;
    }
    // This answer stands for a handle of an earlier world: its object is still freed below, but no
    // device of the current world has its counts changed.
    HidStatus status = kHidFailure;
    if (DeviceRecord* record = DeviceOfHandle(device)) {
        ++record->state.closes;
        --record->state.openHandles;
        // The fault changes only the answer. The handle is gone and openHandles has dropped either
        // way, so a failed close cannot be retried.
        status = record->state.faults.failClose ? kHidFailure : kHidSuccess;
    }
    // Frees the object; from here on `device` serves only as a key.
    TheWorld().handles.erase(device);
    TheWorld().closedHandles.insert(device);
    return status;
}

HidStatus HidDevice_GetString(DeviceHandle device, std::uint8_t stringType, char* buffer,
                              std::uint32_t length) {
    const WorldLock lock(WorldMutex());
    NoteHandleUse(device);
    const DeviceRecord* record = DeviceOfHandle(device);
    if (record == nullptr) {
        return kHidFailure;
    }
    // The path comes from the handle as it was at open, the other strings from the live record.
    // FindHandle cannot return null here, because DeviceOfHandle has just found the same handle.
    if (stringType == kPathString) {
        return CopyString(&FindHandle(device)->path, buffer, length);
    }
    return CopyString(DeviceString(*record, stringType), buffer, length);
}

std::uint16_t HidDevice_GetOutputReportBufferLength(DeviceHandle device) {
    const WorldLock lock(WorldMutex());
    NoteHandleUse(device);
    DeviceRecord* record = DeviceOfHandle(device);
    if (record == nullptr) {
        return 0;
    }
    // Only queries through an open handle count; others have already returned 0.
    ++record->state.outputLengthQueries;
    return record->state.properties.outputReportLength;
}

HidStatus HidDevice_SetOutputReport_Interrupt(DeviceHandle device, const std::uint8_t* buffer,
                                              std::uint32_t length) {
    WorldLock lock(WorldMutex());
    NoteHandleUse(device);
    DeviceRecord* record = DeviceOfHandle(device);
    if (record == nullptr || buffer == nullptr || length == 0) {
        return kHidFailure;
    }
    if (const std::uint32_t block = record->state.faults.writeBlockMs; block > 0) {
        // A stalled device holds the transfer; the rest of the bench carries on meanwhile, and
        // what the device is when the transfer ends decides how it ends.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(block));
        lock.lock();
        // Looked up again because another thread may have closed the handle or reset the world
        // during the sleep, and the old record pointer must not outlive that.
        record = DeviceOfHandle(device);
        if (record == nullptr) {
            return kHidFailure;
        }
    }
    Report report;
    report.bytes.assign(buffer, buffer + length);
    report.time = std::chrono::steady_clock::now();
    // The first matching cause wins, so an unplugged device reports Unplugged even when failWrite
    // is set. The plug counts catch a device pulled and put back: opened at 1 and now at 2, the
    // old handle can no longer write.
    if (!record->state.attached || FindHandle(device)->plug != record->plug) {
        report.outcome = WriteOutcome::Unplugged;
    } else if (record->state.faults.failWrite) {
        // Shorter and longer reports are both refused: with an output length of 9, only a write of
        // exactly 9 bytes is delivered.
        report.outcome = WriteOutcome::WriteFault;
    } else if (length != record->state.properties.outputReportLength) {
        report.outcome = WriteOutcome::WrongLength;
    }
    if (report.delivered()) {
        Decode(*record, report.bytes);
    }
    // Failed writes are recorded too, with their outcome. The deque drops its oldest entry beyond
    // the cap, while reportCount keeps rising.
    record->reports.push_back(report);
    if (record->reports.size() > hidsim::kReportRecordCap) {
        record->reports.pop_front();
    }
    ++record->state.reportCount;
    // Read while the lock is held, since the handle may be closed as soon as it is released.
    const hidsim::DeviceId id = FindHandle(device)->device;
    const HidStatus status = report.delivered() ? kHidSuccess : kHidFailure;
    // Notify takes the same non-recursive mutex, so calling it with the lock held would deadlock.
    lock.unlock();
    hidsim::detail::Notify({EventKind::ReportReceived, id, std::move(report)});
    return status;
}

void HidDevice_GetHidGuid(GUID* hidGuid) {
    if (hidGuid != nullptr) {
        *hidGuid = kHidInterfaceClassGuid;
    }
}

HidStatus HidDevice_GetHidLibraryVersion(std::uint8_t* major, std::uint8_t* minor, BOOL* release) {
    const WorldLock lock(WorldMutex());
    auto& world = TheWorld();
    ++world.calls.libraryVersion;
    const auto& version = world.version;
    // A status set to fail is returned as it is, with the caller's outputs untouched.
    if (version.status != kHidSuccess) {
        return version.status;
    }
    return hidlib::AnswerVersion(version.major, version.minor, version.release, major, minor,
                                 release);
}
