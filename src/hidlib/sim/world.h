// The bench's process-wide state, shared by the library functions and the control API.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hidlib/common/enumeration_snapshot.h"
#include "hidlib/sim/bench.h"

// A handle names its device by id and world, never by pointer, so neither Reset nor anything
// else can leave it dangling.
struct HidDeviceObject {
    std::uint64_t world = 0;
    hidsim::DeviceId device = hidsim::kNoDevice;
    std::string path;        // kept at open, so it reads back after an unplug
    std::uint32_t plug = 0;  // the device's plug-in count at open
};

namespace hidsim::detail {

struct DeviceRecord {
    DeviceState state;
    std::uint32_t plug = 0;      // how often it was plugged in
    std::deque<Report> reports;  // the latest kReportRecordCap
};

struct Snapshot {
    bool taken = false;
    std::uint64_t plugChanges = 0;  // the world's plugChanges when it was taken
    hidlib::EnumerationSnapshot<DeviceId> devices;
};

struct World {
    std::uint64_t generation = 1;
    DeviceId nextId = 1;
    std::map<DeviceId, DeviceRecord> devices;  // never erased within a world
    std::vector<DeviceId> plugOrder;           // plugged-in devices, in enumeration order
    std::uint64_t plugChanges = 0;             // counts every change of plugOrder
    Snapshot snapshot;
    FailedOpenHandle failedOpenHandle = FailedOpenHandle::Null;
    LibraryVersion version;
    CallCounts calls;
    std::function<void(std::uint32_t)> enumerationHook;
    bool inEnumerationHook = false;
    std::map<int, std::function<void(const Event&)>> observers;
    int nextObserver = 1;
    // Handles of every world, owned here until HidDevice_Close; looked up before use, so a
    // pointer the bench never gave out is not dereferenced.
    std::unordered_map<const HidDeviceObject*, std::unique_ptr<HidDeviceObject>> handles;
    // Handles closed in this world, until a new handle happens to get the same address.
    std::unordered_set<const HidDeviceObject*> closedHandles;
};

/// The one world of the process. Every access holds WorldMutex(): enumeration and the bench's
/// controls run on one thread, writes on the writer threads of open attenuators.
World& TheWorld();

/// Guards TheWorld() and the interface announcer. Never held while an observer, the announcer
/// or the enumeration hook runs, as they may call back into the bench.
std::mutex& WorldMutex();

using WorldLock = std::unique_lock<std::mutex>;

/// The record of a device of this world; null when there is none.
DeviceRecord* FindDevice(DeviceId id);

/// The handle's object when the bench gave it out and it is still open, of any world.
HidDeviceObject* FindHandle(DeviceHandle handle);

/// The record of the device an open handle of this world refers to; null for any other handle.
DeviceRecord* DeviceOfHandle(DeviceHandle handle);

/// Tells every observer, in the order they were added. Called without the world's lock, which
/// it takes only to look each observer up.
void Notify(const Event& event);

}  // namespace hidsim::detail
