/*
 * Keeps the result of one device count with the ids it was taken for, and finds entries by index.
 */
#include "hidlib/hidapi/device_snapshot.h"

#include <utility>

void DeviceSnapshot::Replace(std::uint16_t vid, std::uint16_t pid,
                             std::vector<SnapshotEntry> entries) {
    vid_ = vid;
    pid_ = pid;
    entries_ = std::move(entries);
}

const SnapshotEntry* DeviceSnapshot::Find(std::uint32_t index, std::uint16_t vid,
                                          std::uint16_t pid) const {
    if (vid != vid_ || pid != pid_ || index >= entries_.size()) {
        return nullptr;
    }
    // Points into the vector, so the next Replace invalidates it.
    return &entries_[index];
}
