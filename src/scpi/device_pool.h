// The attenuators that the server's connections have chosen: opened when a command needs one,
// closed when it is unplugged or when no connection has it chosen any more, and what this server
// last wrote to each, since the device reports nothing back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "device/device_selection.h"

namespace scpi {

/// What the server last wrote successfully to one attenuator. Empty before the first write,
/// after a failed write (the device's state is then unknown) and after the device was unplugged.
struct WrittenState {
    std::optional<int> level;
    std::optional<int> stepCount;
    std::optional<bool> switching;
};

class DevicePool;

/// One connection's hold on a chosen attenuator. While any binding of a device lives, the pool
/// may keep it open; a binding goes stale when the device is unplugged.
class DeviceBinding {
public:
    ~DeviceBinding();
    DeviceBinding(const DeviceBinding&) = delete;
    DeviceBinding& operator=(const DeviceBinding&) = delete;

    /// The device as it was listed when chosen.
    const AttachedAttenuator& Device() const { return m_device; }
    const std::string& Path() const { return *m_device.path; }

    /// False once the device was unplugged after the binding was made.
    bool Current() const;

private:
    friend class DevicePool;
    DeviceBinding(DevicePool& pool, std::wstring key, AttachedAttenuator device,
                  std::uint64_t generation);

    DevicePool& m_pool;
    std::wstring m_key;
    AttachedAttenuator m_device;
    std::uint64_t m_generation;
};

/// How a write through the pool ended; `detail` says what failed, with the path.
struct WriteResult {
    bool ok = false;
    std::string detail;
};

class DevicePool {
public:
    DevicePool() = default;
    DevicePool(const DevicePool&) = delete;
    DevicePool& operator=(const DevicePool&) = delete;
    ~DevicePool();

    /// Binds to the listed `device`, which must have a readable path (the pool knows devices by
    /// their paths, as the device notifications name them).
    std::unique_ptr<DeviceBinding> Bind(const AttachedAttenuator& device);

    /// Each opens the device first when it is not open, writes one report through the device
    /// operations and records the value on success. A failed write forgets the recorded value
    /// and closes the device, so that the next command opens it afresh.
    WriteResult WriteLevel(const DeviceBinding& binding, int level);
    WriteResult WriteStepCount(const DeviceBinding& binding, int stepCount);
    WriteResult WriteSwitching(const DeviceBinding& binding, bool on);

    /// What the server last wrote to the binding's device.
    WrittenState Written(const DeviceBinding& binding) const;

    /// A device-interface removal named `name`: the device of that path is closed, what was
    /// written to it is forgotten and its bindings go stale.
    void OnDeviceRemoved(const std::wstring& name);

    /// A device-interface arrival: an enumeration may now find what it did not.
    void OnDeviceArrived(const std::wstring& name);

    /// The device events announce arrivals as well as removals (see DeviceEpoch).
    void FollowArrivals() { m_followsArrivals = true; }

    /// Changes with every device event and every failed write, so that a choice which found no
    /// device need not enumerate again while it stays the same. Nullopt unless arrivals are
    /// announced: then nothing tells that the attached devices are still the same.
    std::optional<std::uint64_t> DeviceEpoch() const;

    /// Devices open at present, for tests and the server's bookkeeping.
    std::size_t OpenCount() const;

private:
    friend class DeviceBinding;

    struct Entry {
        std::size_t bindings = 0;
        std::uint64_t generation = 0;
        std::unique_ptr<AttenuatorConnection> connection;  // open while set
        WrittenState written;
    };

    template <typename Write>
    WriteResult WriteThrough(const DeviceBinding& binding, Write write);
    void Unbind(const std::wstring& key);

    std::map<std::wstring, Entry> m_entries;
    std::uint64_t m_nextGeneration = 1;
    std::uint64_t m_epoch = 0;
    bool m_followsArrivals = false;
};

}  // namespace scpi
