// The enumeration snapshot: what the last device count found. The index-taking calls address
// devices by their position in it, so it stays as it was until the next count, whatever is
// plugged or unplugged meanwhile. The system calls the library from its GUI thread only; the
// snapshot is not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hidlib/hidapi/device_strings.h"

struct SnapshotEntry {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    DeviceStrings strings;
};

class DeviceSnapshot {
public:
    /// Replaces the snapshot with the devices a count for `vid` and `pid` found.
    void Replace(std::uint16_t vid, std::uint16_t pid, std::vector<SnapshotEntry> entries);

    std::size_t Count() const { return entries_.size(); }

    /// The entry at `index`; null when the index is out of range or `vid` and `pid` are not the
    /// ids the snapshot was taken for (the caller would be addressing another count's list).
    const SnapshotEntry* Find(std::uint32_t index, std::uint16_t vid, std::uint16_t pid) const;

private:
    std::uint16_t vid_ = 0;
    std::uint16_t pid_ = 0;
    std::vector<SnapshotEntry> entries_;
};
