// What was last written to each attenuator, as a text record that survives the program. The
// attenuator is write-only, so this record is the only memory of its settings: it says what was
// sent, never what the device holds. Attenuators are known by their serial number, or by their
// path when they give none; both come from the device and are never used to name a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace state {

/// The version this program writes. It reads this one and version 1, whose settings share the
/// attenuator's one time and writer; a record of another version is refused whole.
inline constexpr int kRecordVersion = 2;

/// What one record holds at most, which bounds its text (LongestRecordText) and so what a
/// reader of the file ever takes in. Serial numbers and paths come through the HID library's
/// string buffers of 260 bytes with their terminating zero; a time is UtcNow's 24 characters
/// with room; a writer is user@host (a login name of at most 32 bytes, a host name of at most
/// 64), a peer's address and port, or "sequence " and one. Attenuators: one per serial number
/// or serial-less path ever written, far more than a bench holds.
inline constexpr std::size_t kLongestKeyText = 259;
inline constexpr std::size_t kLongestWhen = 32;
inline constexpr std::size_t kLongestBy = 128;
inline constexpr std::size_t kMaxAttenuators = 1024;

/// When a setting was written and by whom.
struct Stamp {
    std::string when;  ///< UTC, ISO 8601
    std::string by;    ///< user@host, a peer address, "sequence <peer>"

    bool operator==(const Stamp&) const = default;
};

/// One attenuator's last written settings. A setting never written is empty.
struct AttenuatorState {
    std::optional<std::string> serial;  ///< the key when set and not empty
    std::optional<std::string> path;    ///< the key otherwise; the latest path either way
    std::optional<int> level;
    std::optional<int> stepCount;
    std::optional<bool> switching;
    std::string when;  ///< UTC, ISO 8601, of the latest write
    std::string by;    ///< who wrote last: user@host, a peer address, "sequence <peer>"
    /// When and by whom each setting was written where that was an earlier write than the
    /// latest; empty: by the latest (when, by).
    std::optional<Stamp> levelStamp = {};
    std::optional<Stamp> stepCountStamp = {};
    std::optional<Stamp> switchingStamp = {};

    Stamp LevelStamp() const { return levelStamp.value_or(Stamp{when, by}); }
    Stamp StepCountStamp() const { return stepCountStamp.value_or(Stamp{when, by}); }
    Stamp SwitchingStamp() const { return switchingStamp.value_or(Stamp{when, by}); }

    bool operator==(const AttenuatorState&) const = default;
};

/// The key `serial` and `path` give: "serial:<serial>" for a serial that is not empty, else
/// "path:<path>"; empty when there is neither.
std::string KeyOf(const std::optional<std::string>& serial, const std::optional<std::string>& path);
inline std::string KeyOf(const AttenuatorState& state) {
    return KeyOf(state.serial, state.path);
}

/// Every attenuator of a record, in the order first written.
struct StateRecord {
    std::vector<AttenuatorState> attenuators;

    /// The attenuator of `key` (KeyOf), or null.
    const AttenuatorState* Find(const std::string& key) const;
    /// Takes the settings `written` has into the attenuator of its key (added when new), with
    /// its path, time and writer; the settings it lacks stay as they were, with their own time
    /// and writer. A time or writer longer than its limit is cut to it; a serial or path longer
    /// than kLongestKeyText, which no HID library hands out, is not taken. A new attenuator in
    /// a full record takes the place of the one written longest ago.
    void Merge(const AttenuatorState& written);

    bool operator==(const StateRecord&) const = default;
};

/// The record as text: a version line, a section per attenuator and an end line that counts
/// them, so that a record cut short is told from a whole one. Bytes of a value outside
/// printable ASCII, and '%', are written as %XX.
std::string FormatRecord(const StateRecord& record);

struct ParsedRecord {
    std::optional<StateRecord> record;
    std::string problem;  ///< what is wrong, with the line, when there is no record
};

/// Reads FormatRecord's text; a record with anything wrong is refused whole, a value beyond its
/// limit and more than kMaxAttenuators attenuators included.
ParsedRecord ParseRecord(std::string_view text);

/// The most bytes FormatRecord ever gives: kMaxAttenuators attenuators with every setting, its
/// own time and writer, and every value at its limit and written as %XX byte by byte.
std::size_t LongestRecordText();

/// The present time in UTC as ISO 8601 with milliseconds: 2026-05-01T09:30:00.250Z.
std::string UtcNow();

}  // namespace state
