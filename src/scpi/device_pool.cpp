#include "scpi/device_pool.h"

#include "base/text.h"
#include "device/device_path.h"
#include "device/output_reports.h"
#include "scpi/choice_detail.h"

namespace scpi {

namespace {

std::wstring KeyOf(const std::string& path) {
    return DevicePathKey(MultiByteToWide(path.c_str()));
}

}  // namespace

DeviceBinding::DeviceBinding(DevicePool& pool, std::wstring key, AttachedAttenuator device,
                             std::uint64_t generation)
    : m_pool(pool), m_key(std::move(key)), m_device(std::move(device)), m_generation(generation) {}

DeviceBinding::~DeviceBinding() {
    m_pool.Unbind(m_key);
}

bool DeviceBinding::Current() const {
    const auto it = m_pool.m_entries.find(m_key);
    return it != m_pool.m_entries.end() && it->second.generation == m_generation;
}

DevicePool::~DevicePool() = default;

std::unique_ptr<DeviceBinding> DevicePool::Bind(const AttachedAttenuator& device) {
    if (!device.path) {
        return nullptr;
    }
    std::wstring key = KeyOf(*device.path);
    Entry& entry = m_entries[key];
    if (entry.generation == 0) {
        entry.generation = m_nextGeneration++;
    }
    ++entry.bindings;
    return std::unique_ptr<DeviceBinding>(
        new DeviceBinding(*this, std::move(key), device, entry.generation));
}

void DevicePool::Unbind(const std::wstring& key) {
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.bindings == 0) {
        return;
    }
    if (--it->second.bindings == 0) {
        it->second.connection.reset();
    }
}

template <typename Write>
WriteResult DevicePool::WriteThrough(const DeviceBinding& binding, Write write) {
    WriteResult result;
    if (!binding.Current()) {
        result.detail = binding.Path() + " was unplugged";
        return result;
    }
    Entry& entry = m_entries.at(binding.m_key);
    if (!entry.connection) {
        // The enumeration index is looked up afresh: the one of the binding's listing may
        // belong to another device by now.
        const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), {binding.Path(), {}, {}});
        auto connection = std::make_unique<AttenuatorConnection>();
        if (chosen.error != ChoiceError::None) {
            result.detail = binding.Path() + " is not attached";
            return result;
        }
        const AttenuatorConnection::OpenError error = connection->Open(chosen.device);
        if (error != AttenuatorConnection::OpenError::None) {
            result.detail = OpenDetail(error, chosen.device);
            return result;
        }
        entry.connection = std::move(connection);
    }
    if (!write(entry.connection->Handle(), entry.written)) {
        entry.written = {};
        entry.connection.reset();
        ++m_epoch;
        result.detail = "writing to " + binding.Path() + " failed";
        return result;
    }
    result.ok = true;
    return result;
}

WriteResult DevicePool::WriteLevel(const DeviceBinding& binding, int level) {
    return WriteThrough(binding, [level](DeviceHandle handle, WrittenState& written) {
        if (!::WriteLevel(handle, level)) {
            return false;
        }
        written.level = level;
        return true;
    });
}

WriteResult DevicePool::WriteStepCount(const DeviceBinding& binding, int stepCount) {
    return WriteThrough(binding, [stepCount](DeviceHandle handle, WrittenState& written) {
        if (!::WriteStepPattern(handle, stepCount)) {
            return false;
        }
        written.stepCount = stepCount;
        return true;
    });
}

WriteResult DevicePool::WriteSwitching(const DeviceBinding& binding, bool on) {
    return WriteThrough(binding, [on](DeviceHandle handle, WrittenState& written) {
        if (!::WriteSwitching(handle, on)) {
            return false;
        }
        written.switching = on;
        return true;
    });
}

WrittenState DevicePool::Written(const DeviceBinding& binding) const {
    if (!binding.Current()) {
        return {};
    }
    return m_entries.at(binding.m_key).written;
}

void DevicePool::OnDeviceRemoved(const std::wstring& name) {
    ++m_epoch;
    const auto it = m_entries.find(DevicePathKey(name));
    if (it == m_entries.end()) {
        return;
    }
    // Stale bindings still count themselves until their connections let go of them.
    Entry& entry = it->second;
    entry.connection.reset();
    entry.written = {};
    entry.generation = m_nextGeneration++;
    if (entry.bindings == 0) {
        m_entries.erase(it);
    }
}

void DevicePool::OnDeviceArrived(const std::wstring&) {
    ++m_epoch;
}

std::optional<std::uint64_t> DevicePool::DeviceEpoch() const {
    if (!m_followsArrivals) {
        return std::nullopt;
    }
    return m_epoch;
}

std::size_t DevicePool::OpenCount() const {
    std::size_t open = 0;
    for (const auto& [key, entry] : m_entries) {
        open += entry.connection ? 1 : 0;
    }
    return open;
}

}  // namespace scpi
