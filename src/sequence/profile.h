// Level profiles in CSV, for `dravix-cli play`.
//
//   # a comment: a line whose first non-blank character is #
//   dwell_ms, path:/dev/hidraw3, serial:ABC123, index:0
//   100,      12,                0,             30
//   250,      ,                  5,             29
//
// The header row comes first: a time column, then one level column per attenuator. The time
// column is `dwell_ms` (how long each row holds, from 1 ms) or `time_ms` (each row's offset from
// the start of the run, strictly increasing; the last row's time is where the run ends). An
// attenuator column names its attenuator by `path:` (compared as the panel compares paths),
// `serial:` (exactly), `index:` (the enumeration index `dravix-cli list` prints) or `alias:` (a
// name the front end gives an attenuator, which it looks up itself). A level is a
// whole number of dB in the device's range, read as the command line reads numbers; a blank
// cell leaves that attenuator as it is. Cells are separated by commas and trimmed of spaces and
// tabs; there is no quoting. Blank lines are ignored; CR LF line ends are taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sequence/sequence.h"

namespace seq {

/// How a profile's column names its attenuator.
struct AttenuatorKey {
    enum class Kind { Path, Serial, Index, Alias };
    Kind kind = Kind::Path;
    std::string text;         ///< the path, serial number or alias name
    std::uint32_t index = 0;  ///< for Kind::Index
    bool operator==(const AttenuatorKey&) const = default;
};

struct Profile {
    std::vector<AttenuatorKey> attenuators;  ///< one per level column, in order
    Sequence sequence;                       ///< columns as `attenuators`
};

/// Reads a whole profile. Every error names its line and column (both from 1):
/// `line 4, column 2: "31" is not a level from 0 to 30 dB.`
Checked<Profile> ReadProfile(std::string_view text);

/// The profile's text in the dwell_ms form, one level column per key, which ReadProfile reads
/// back as the same steps. Fails for a sequence that does not start at 0 ms, a column count
/// other than the keys', or a key whose text a cell cannot hold (a comma, a line end, blanks at
/// either end: there is no quoting).
Checked<std::string> ProfileText(const Sequence& sequence,
                                 const std::vector<AttenuatorKey>& attenuators);

}  // namespace seq
