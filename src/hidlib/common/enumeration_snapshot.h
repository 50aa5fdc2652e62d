// The enumeration snapshot: what the last device count found. The index-taking calls address
// devices by their position in it, so it stays as it was until the next count, whatever is
// plugged or unplugged meanwhile. The system calls the library from its GUI thread only; the
// snapshot is not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hidlib {

/// The entries of the last count, each library's own kind of entry (what it found of a device).
template <typename Entry>
class EnumerationSnapshot {
public:
    /// Replaces the snapshot with the devices a count for `vid` and `pid` found.
    void Replace(std::uint16_t vid, std::uint16_t pid, std::vector<Entry> entries) {
        m_vid = vid;
        m_pid = pid;
        m_entries = std::move(entries);
    }

    std::size_t Count() const { return m_entries.size(); }

    /// Whether the snapshot is of a count for `vid` and `pid`.
    bool IsFor(std::uint16_t vid, std::uint16_t pid) const { return vid == m_vid && pid == m_pid; }

    /// The entry at `index`; null when the index is out of range or `vid` and `pid` are not the
    /// ids the snapshot was taken for (the caller would be addressing another count's list).
    const Entry* Find(std::uint32_t index, std::uint16_t vid, std::uint16_t pid) const {
        if (!IsFor(vid, pid) || index >= m_entries.size()) {
            return nullptr;
        }
        return &m_entries[index];
    }

private:
    std::uint16_t m_vid = 0;
    std::uint16_t m_pid = 0;
    std::vector<Entry> m_entries;
};

}  // namespace hidlib
