#include "hidlib/sim/world.h"

namespace hidsim::detail {

World& TheWorld() {
    // Never destroyed: a handle closed from another static's destructor still finds its world.
    static World& world = *new World;
    return world;
}

std::mutex& WorldMutex() {
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

DeviceRecord* FindDevice(DeviceId id) {
    auto& devices = TheWorld().devices;
    const auto it = devices.find(id);
    return it == devices.end() ? nullptr : &it->second;
}

HidDeviceObject* FindHandle(DeviceHandle handle) {
    if (handle == nullptr) {
        return nullptr;
    }
    auto& handles = TheWorld().handles;
    const auto it = handles.find(handle);
    return it == handles.end() ? nullptr : it->second.get();
}

DeviceRecord* DeviceOfHandle(DeviceHandle handle) {
    const HidDeviceObject* object = FindHandle(handle);
    if (object == nullptr || object->world != TheWorld().generation) {
        return nullptr;
    }
    return FindDevice(object->device);
}

void Notify(const Event& event) {
    // Observers may add and remove observers: walk the ids as they were and skip removed ones.
    std::vector<int> ids;
    {
        const std::lock_guard lock(WorldMutex());
        for (const auto& [id, observer] : TheWorld().observers) {
            ids.push_back(id);
        }
    }
    for (const int id : ids) {
        // A copy, so that an observer removing itself does not destroy the function it runs in,
        // and so that it runs without the lock.
        std::function<void(const Event&)> observer;
        {
            const std::lock_guard lock(WorldMutex());
            auto& observers = TheWorld().observers;
            const auto it = observers.find(id);
            if (it == observers.end()) {
                continue;
            }
            observer = it->second;
        }
        observer(event);
    }
}

}  // namespace hidsim::detail
