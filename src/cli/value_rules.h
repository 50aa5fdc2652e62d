// The values the commands take, read as the SCPI server reads its parameters, so that a value
// typed at the shell and one sent over the network mean the same thing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// The whole number in `text` when it is decimal numeric data (12, +12, 12.0, 1.2E1; white space
/// around it ignored) from `minimum` to `maximum`, read by base::ParseWholeNumber. Otherwise
/// empty, and `message` says what was given and what is taken:
/// `"12abc" is not a whole number from 0 to 30.`
std::optional<int> ReadWholeNumber(const std::string& text, int minimum, int maximum,
                                   std::string* message);

/// on, off, 1 or 0 in any letter case (white space around it ignored), as SCPI takes a
/// boolean: true for on. Otherwise empty, with `message` as for ReadWholeNumber.
std::optional<bool> ReadOnOff(const std::string& text, std::string* message);

/// A time in whole milliseconds from `minimum` to `maximum`, with a unit as SCPI takes one (ms, s
/// or us in any letter case: 500ms, 2s, 1.5s, 2000us) but milliseconds when bare (500), as the
/// command line always took them; white space around it ignored. The number is read exactly, as
/// ReadWholeNumber reads it; a time that is no whole number of milliseconds (250us) is refused, the
/// steps being timed to the millisecond. Otherwise empty, with `message` as for ReadWholeNumber.
std::optional<int> ReadMilliseconds(const std::string& text, int minimum, int maximum,
                                    std::string* message);

/// An enumeration index as `list` prints it, read as ReadWholeNumber reads numbers.
std::optional<std::uint32_t> ReadIndex(const std::string& text, std::string* message);
