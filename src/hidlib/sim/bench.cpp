/*
 * Changes and queries the simulated world under its one lock, and reports changes only once that
 * lock is released. New devices go through AttachLocked, which files a record and hands it to
 * Plug; Reattach calls Plug on the record that Detach left in place. Plugging and unplugging both
 * end in NotifyAndAnnounce, which tells the observers first and the announcer second, while the
 * fault and length setters tell the observers alone. Queries return copies, so a caller holds
 * nothing that still needs the lock.
 */
#include "hidlib/sim/bench.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "hidlib/sim/world.h"

namespace hidsim {

namespace {

using detail::DeviceRecord;
using detail::FindDevice;
using detail::Notify;
using detail::TheWorld;
using detail::WorldLock;
using detail::WorldMutex;

// Outside the world, so that Reset keeps it; never destroyed, like the world. Guarded by the
// world's lock.
InterfaceAnnouncer& Announcer() {
    static InterfaceAnnouncer& announcer = *new InterfaceAnnouncer;
    return announcer;
}

// Every HID device is a HID interface to the platform, whatever its ids, so every plug and
// unplug is announced.
std::string SerialFor(DeviceId id) {
    // Four digits are a minimum: id 7 gives "SIM0007" and id 12345 gives "SIM12345". The largest
    // 32-bit id needs 14 bytes with its terminator.
    char serial[16];
    std::snprintf(serial, sizeof serial, "SIM%04u", static_cast<unsigned>(id));
    return serial;
}

// Takes the held lock and lets it go before the observers and the announcer run.
void NotifyAndAnnounce(WorldLock& lock, const Event& event, InterfaceChange change,
                       const std::string& path) {
    // A copy, so that an announcer replacing itself does not destroy the function it runs in.
    const InterfaceAnnouncer announcer = Announcer();
    lock.unlock();
    Notify(event);
    if (announcer) {
        announcer(change, path);
    }
}

// The plug-in itself; returns the path to announce.
std::string Plug(DeviceId id, DeviceRecord& record) {
    record.state.attached = true;
    // This counts one device's plug-ins, while plugChanges below also moves in Detach: attaching,
    // detaching and reattaching a device adds 2 here and 3 there.
    ++record.plug;
    TheWorld().plugOrder.push_back(id);
    ++TheWorld().plugChanges;
    return record.state.properties.path;
}

DeviceId AttachLocked(WorldLock& lock, const DeviceProperties& properties) {
    // Checked before an id is taken, so a refused path uses up no number.
    if (properties.path.empty() || properties.path.find('\0') != std::string::npos) {
        return kNoDevice;
    }
    auto& world = TheWorld();
    const DeviceId id = world.nextId++;
    DeviceRecord& record = world.devices[id];
    record.state.properties = properties;
    // The default serial contains the id, so it can be filled in only after the id is drawn.
    if (record.state.properties.serial.empty()) {
        record.state.properties.serial = SerialFor(id);
    }
    const std::string path = Plug(id, record);
    NotifyAndAnnounce(lock, {EventKind::Attached, id, std::nullopt}, InterfaceChange::Arrival,
                      path);
    return id;
}

}  // namespace

std::string DefaultPath(DeviceId id) {
    return "sim://attenuator-" + std::to_string(id);
}

void Reset() {
    const WorldLock lock(WorldMutex());
    auto& world = TheWorld();
    // The generation and the handles must be taken out before the assignment below wipes them. Old
    // handles stay in the table under their old number: after a step from 3 to 4, one marked 3 can
    // still be looked up but no longer counts as live.
    const std::uint64_t generation = world.generation + 1;
    auto handles = std::move(world.handles);
    world = detail::World{};
    world.generation = generation;
    world.handles = std::move(handles);
}

DeviceId Attach(const std::string& path, std::uint16_t outputReportLength) {
    DeviceProperties properties;
    properties.path = path;
    properties.outputReportLength = outputReportLength;
    return Attach(properties);
}

DeviceId Attach(const DeviceProperties& properties) {
    WorldLock lock(WorldMutex());
    return AttachLocked(lock, properties);
}

DeviceId AttachAttenuator() {
    WorldLock lock(WorldMutex());
    DeviceProperties properties;
    properties.path = DefaultPath(TheWorld().nextId);
    return AttachLocked(lock, properties);
}

bool Detach(DeviceId device) {
    WorldLock lock(WorldMutex());
    DeviceRecord* record = FindDevice(device);
    if (record == nullptr || !record->state.attached) {
        return false;
    }
    // The record itself stays, which lets State and Reports still answer for the device and
    // Reattach find it.
    record->state.attached = false;
    // The others keep their order: with 1, 2, 3 plugged in, detaching and reattaching 2 gives 1,
    // 3, 2.
    std::erase(TheWorld().plugOrder, device);
    ++TheWorld().plugChanges;
    // Copied under the lock, because a callback may Reset the world and destroy the record before
    // the announcer gets the path.
    const std::string path = record->state.properties.path;
    NotifyAndAnnounce(lock, {EventKind::Detached, device, std::nullopt}, InterfaceChange::Removal,
                      path);
    return true;
}

bool Reattach(DeviceId device) {
    WorldLock lock(WorldMutex());
    DeviceRecord* record = FindDevice(device);
    if (record == nullptr || record->state.attached) {
        return false;
    }
    const std::string path = Plug(device, *record);
    NotifyAndAnnounce(lock, {EventKind::Attached, device, std::nullopt}, InterfaceChange::Arrival,
                      path);
    return true;
}

std::vector<DeviceId> Devices() {
    const WorldLock lock(WorldMutex());
    std::vector<DeviceId> ids;
    for (const auto& [id, record] : TheWorld().devices) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<DeviceId> AttachedDevices() {
    const WorldLock lock(WorldMutex());
    return TheWorld().plugOrder;
}

std::optional<DeviceState> State(DeviceId device) {
    const WorldLock lock(WorldMutex());
    const DeviceRecord* record = FindDevice(device);
    if (record == nullptr) {
        return std::nullopt;
    }
    return record->state;
}

std::vector<Report> Reports(DeviceId device) {
    const WorldLock lock(WorldMutex());
    const DeviceRecord* record = FindDevice(device);
    // An unknown device looks like one without writes here; State tells the two apart.
    return record == nullptr ? std::vector<Report>{}
                             : std::vector<Report>(record->reports.begin(), record->reports.end());
}

bool SetFaults(DeviceId device, const Faults& faults) {
    WorldLock lock(WorldMutex());
    DeviceRecord* record = FindDevice(device);
    if (record == nullptr) {
        return false;
    }
    record->state.faults = faults;
    // Observers run without the lock, so one may call State at once and read the new faults. They
    // are told even when the faults equal the old ones.
    lock.unlock();
    Notify({EventKind::SettingsChanged, device, std::nullopt});
    return true;
}

bool SetOutputReportLength(DeviceId device, std::uint16_t length) {
    WorldLock lock(WorldMutex());
    DeviceRecord* record = FindDevice(device);
    if (record == nullptr) {
        return false;
    }
    record->state.properties.outputReportLength = length;
    lock.unlock();
    Notify({EventKind::SettingsChanged, device, std::nullopt});
    return true;
}

void SetFailedOpenHandle(FailedOpenHandle kind) {
    const WorldLock lock(WorldMutex());
    TheWorld().failedOpenHandle = kind;
}

void SetEnumerationHook(std::function<void(std::uint32_t indexJustRead)> hook) {
    const WorldLock lock(WorldMutex());
    TheWorld().enumerationHook = std::move(hook);
}

void SetLibraryVersion(const LibraryVersion& version) {
    const WorldLock lock(WorldMutex());
    TheWorld().version = version;
}

CallCounts Calls() {
    const WorldLock lock(WorldMutex());
    return TheWorld().calls;
}

std::optional<DeviceId> DeviceOf(DeviceHandle handle) {
    const WorldLock lock(WorldMutex());
    // This check must come first, since the result of FindHandle is dereferenced below without
    // another.
    if (detail::DeviceOfHandle(handle) == nullptr) {
        return std::nullopt;
    }
    return detail::FindHandle(handle)->device;
}

std::size_t LiveHandles() {
    const WorldLock lock(WorldMutex());
    const auto& world = TheWorld();
    // The table's size would count too many, as Reset carries older handles over: two opened
    // before a Reset and one after it give 1.
    return static_cast<std::size_t>(
        std::count_if(world.handles.begin(), world.handles.end(),
                      [&](const auto& entry) { return entry.second->world == world.generation; }));
}

int AddObserver(std::function<void(const Event&)> observer) {
    const WorldLock lock(WorldMutex());
    auto& world = TheWorld();
    // Reset drops the counter together with the observers, so an id must not be kept across it.
    const int id = world.nextObserver++;
    world.observers.emplace(id, std::move(observer));
    return id;
}

void RemoveObserver(int id) {
    const WorldLock lock(WorldMutex());
    TheWorld().observers.erase(id);
}

void SetInterfaceAnnouncer(InterfaceAnnouncer announcer) {
    const WorldLock lock(WorldMutex());
    // Takes effect from the next change; one already being announced goes on with the copy
    // NotifyAndAnnounce made.
    Announcer() = std::move(announcer);
}

}  // namespace hidsim
