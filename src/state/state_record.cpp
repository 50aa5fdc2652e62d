/*
 * Keeps what was last written to each attenuator, and turns that record into text and back. Merge
 * folds one write into the entry with the same key, FormatRecord prints the entries as sections
 * between a version line and a counting end line, and ParseRecord accepts such text whole or names
 * the first line that is wrong. An entry's own time and writer belong to its latest write; a
 * setting left over from an earlier write carries a stamp of its own. The length limits that Merge
 * and ParseRecord apply are also what LongestRecordText builds on.
 */
#include "state/state_record.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <utility>

#include "device/hid_device.h"
#include "device/value_ranges.h"

namespace state {

static_assert(kLongestKeyText + 1 == kStringBufferLength,
              "serial numbers and paths are as long as the HID library's strings");

namespace {

constexpr std::string_view kVersionWord = "dravix-state";
constexpr std::string_view kSection = "[attenuator]";
constexpr std::string_view kEndWord = "end";

// Escapes control bytes, bytes above 0x7E and '%' itself, so a value cannot end its line early and
// the text stays plain ASCII: '%' becomes "%25" and the byte 0xE9 becomes "%E9". Spaces and '='
// stay as they are.
std::string Encode(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up is negative and would give a negative index
        // into kHex; hence the cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || byte == '%') {
            text += '%';
            text += kHex[byte >> 4];
            text += kHex[byte & 0x0F];
        } else {
            text += c;
        }
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Undoes Encode and takes lower-case hex digits too. Bytes that Encode would have escaped are
// accepted as they stand; only a broken escape is refused.
std::optional<std::string> Decode(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both digits must be there: in "a%2" the '%' is at 1, and 1 + 2 reaches the size of 3, so
        // the text is refused.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return bytes;
}

// Takes digits only, so a sign, a space or an empty text gives nullopt, while leading zeros pass:
// "007" is 7.
std::optional<int> NumberIn(std::string_view text, int low, int high) {
    // Nine digits make at most 999999999, which fits a 32-bit int, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The stamp a line such as "level_when" or "steps_by" sets, null for another name.
struct StampField {
    std::optional<Stamp>* stamp = nullptr;
    bool when = false;  ///< the time, else the writer
};

// Splits the name into a setting and its ending: "steps_by" gives the step count's stamp with when
// false, and plain "steps" gives null. The pointer leads into state, so it holds only as long as
// that entry stays where it is.
StampField StampOf(AttenuatorState& state, std::string_view name) {
    const std::pair<std::string_view, std::optional<Stamp>*> settings[] = {
        {"level", &state.levelStamp},
        {"steps", &state.stepCountStamp},
        {"switching", &state.switchingStamp},
    };
    for (const auto& [setting, stamp] : settings) {
        if (name.size() > setting.size() && name.substr(0, setting.size()) == setting) {
            const std::string_view rest = name.substr(setting.size());
            if (rest == "_when" || rest == "_by") {
                return {stamp, rest == "_when"};
            }
        }
    }
    return {};
}

std::string LineText(std::size_t number) {
    return "line " + std::to_string(number) + ": ";
}

}  // namespace

// The serial number wins over the path, since a path may change with the port. The prefixes keep a
// serial number apart from a path with the same text; an empty result means that neither is known.
std::string KeyOf(const std::optional<std::string>& serial,
                  const std::optional<std::string>& path) {
    if (serial && !serial->empty()) {
        return "serial:" + *serial;
    }
    if (path && !path->empty()) {
        return "path:" + *path;
    }
    return {};
}

// The result points into the attenuators, so a later Merge, which may add or erase an entry, can
// leave it dangling.
const AttenuatorState* StateRecord::Find(const std::string& key) const {
    // Without this, an empty key would match an entry that has neither serial nor path.
    if (key.empty()) {
        return nullptr;
    }
    for (const AttenuatorState& one : attenuators) {
        if (KeyOf(one) == key) {
            return &one;
        }
    }
    return nullptr;
}

void StateRecord::Merge(const AttenuatorState& given) {
    const std::string key = KeyOf(given);
    const auto tooLong = [](const std::optional<std::string>& text) {
        return text && text->size() > kLongestKeyText;
    };
    // Such a write is dropped without a word: it has no key to be found by, or its text would
    // break the limit that ParseRecord enforces. A key is not cut, as a shortened one could name
    // another attenuator.
    if (key.empty() || tooLong(given.serial) || tooLong(given.path)) {
        return;
    }
    // Cut to the limits that bound the record's text; a time or writer that long is no one's.
    AttenuatorState written = given;
    const auto cut = [](std::string& text, std::size_t longest) {
        if (text.size() > longest) {
            text.resize(longest);
        }
    };
    cut(written.when, kLongestWhen);
    cut(written.by, kLongestBy);
    for (std::optional<Stamp>* stamp :
         {&written.levelStamp, &written.stepCountStamp, &written.switchingStamp}) {
        if (*stamp) {
            cut((*stamp)->when, kLongestWhen);
            cut((*stamp)->by, kLongestBy);
        }
    }
    AttenuatorState* found = nullptr;
    for (AttenuatorState& one : attenuators) {
        if (KeyOf(one) == key) {
            found = &one;
            break;
        }
    }
    if (found == nullptr) {
        // The entry with the oldest latest write makes room, so the record never grows past the
        // count that ParseRecord accepts.
        if (attenuators.size() >= kMaxAttenuators) {
            // ISO 8601 times in UTC order as text does.
            const auto oldest = std::min_element(
                attenuators.begin(), attenuators.end(),
                [](const AttenuatorState& a, const AttenuatorState& b) { return a.when < b.when; });
            attenuators.erase(oldest);
        }
        attenuators.push_back(std::move(written));
        return;
    }
    // An attenuator known by its serial number may turn up at another path. The serial needs no
    // such update, because equal keys already mean an equal serial or none on both sides.
    if (written.path) {
        found->path = written.path;
    }
    // A setting this write leaves keeps the time and writer it had; one it sets takes the
    // write's own, which become the attenuator's latest.
    const auto take = [found](auto& setting, const auto& value, std::optional<Stamp>& stamp,
                              const std::optional<Stamp>& writtenStamp) {
        // A new value takes the stamp given with it, usually none, which means the entry's own
        // time and writer.
        if (value) {
            setting = value;
            // Also clears a stamp left from an earlier write when the new one brings none.
            stamp = writtenStamp;
        } else if (setting && !stamp) {
            stamp = Stamp{found->when, found->by};
        }
    };
    // These must run before when and by are replaced, as they copy the old ones. If the level was
    // set at 10:00 and a write at 11:00 sets only the switching, the level is stamped 10:00 and
    // the entry then says 11:00.
    take(found->level, written.level, found->levelStamp, written.levelStamp);
    take(found->stepCount, written.stepCount, found->stepCountStamp, written.stepCountStamp);
    take(found->switching, written.switching, found->switchingStamp, written.switchingStamp);
    found->when = written.when;
    found->by = written.by;
}

// Writes the form that ParseRecord reads. A record without entries still has its version line and
// "end 0", so it differs from an empty or cut file.
std::string FormatRecord(const StateRecord& record) {
    std::string text = "# What dravix last wrote to each attenuator; nothing here was read back.\n";
    text += std::string(kVersionWord) + ' ' + std::to_string(kRecordVersion) + '\n';
    for (const AttenuatorState& one : record.attenuators) {
        text += '\n';
        text += kSection;
        text += '\n';
        // An empty serial is left out, as KeyOf passes over it too.
        if (one.serial && !one.serial->empty()) {
            text += "serial=" + Encode(*one.serial) + '\n';
        }
        if (one.path) {
            text += "path=" + Encode(*one.path) + '\n';
        }
        // A setting written before the latest write says when and by whom.
        const auto stamp = [&text](std::string_view name, const std::optional<Stamp>& given) {
            if (given) {
                text += std::string(name) + "_when=" + Encode(given->when) + '\n';
                text += std::string(name) + "_by=" + Encode(given->by) + '\n';
            }
        };
        if (one.level) {
            text += "level=" + std::to_string(*one.level) + '\n';
            stamp("level", one.levelStamp);
        }
        if (one.stepCount) {
            text += "steps=" + std::to_string(*one.stepCount) + '\n';
            stamp("steps", one.stepCountStamp);
        }
        if (one.switching) {
            text += std::string("switching=") + (*one.switching ? "on" : "off") + '\n';
            stamp("switching", one.switchingStamp);
        }
        text += "when=" + Encode(one.when) + '\n';
        text += "by=" + Encode(one.by) + '\n';
    }
    text += '\n';
    text += std::string(kEndWord) + ' ' + std::to_string(record.attenuators.size()) + '\n';
    return text;
}

// Works line by line and stops at the first problem. The entries gather in a local record that is
// handed over only at the very end, so a caller never gets part of one.
ParsedRecord ParseRecord(std::string_view text) {
    ParsedRecord parsed;
    StateRecord record;
    bool versionSeen = false;
    bool version1 = false;
    bool ended = false;
    // Points at the last entry of the vector. Adding an entry may move the others, so it is set
    // anew after each addition.
    AttenuatorState* current = nullptr;
    std::map<std::string, std::size_t> keys;
    std::size_t number = 0;

    // A section is whole once the next begins or the record ends: a key and who wrote when.
    const auto closeSection = [&](std::size_t at) -> std::string {
        if (current == nullptr) {
            return {};
        }
        const std::string key = KeyOf(*current);
        if (key.empty()) {
            return LineText(at) + "an attenuator without serial or path";
        }
        if (current->when.empty() || current->by.empty()) {
            return LineText(at) + "an attenuator without when= or by=";
        }
        // A stamp may be missing, but not half there: "level_when" without "level_by" leaves the
        // writer empty and is caught here, as is a stamp whose setting has no line. Waiting for
        // the section's end lets its lines come in any order.
        const auto wholeStamp = [](const auto& setting, const std::optional<Stamp>& stamp) {
            return !stamp || (setting && !stamp->when.empty() && !stamp->by.empty());
        };
        if (!wholeStamp(current->level, current->levelStamp) ||
            !wholeStamp(current->stepCount, current->stepCountStamp) ||
            !wholeStamp(current->switching, current->switchingStamp)) {
            return LineText(at) +
                   "a setting's _when= without its _by=, or either without the "
                   "setting";
        }
        // The insertion fails when the key is already there; two sections for one attenuator would
        // leave open which is right.
        if (!keys.emplace(key, record.attenuators.size()).second) {
            return LineText(at) + "a second section for " + key;
        }
        return {};
    };

    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t stop = text.find('\n', start);
        // Even the last line needs its line end, so a record cut in the middle of a line is
        // noticed. The count is one behind here, as it only covers finished lines.
        if (stop == std::string_view::npos) {
            parsed.problem = LineText(number + 1) + "no line end: the record was cut short";
            return parsed;
        }
        std::string_view line = text.substr(start, stop - start);
        start = stop + 1;
        ++number;
        // Lets a record pass that was saved with Windows line ends.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Blank lines and remarks may stand anywhere, even before the version line and after the
        // end line.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (ended) {
            parsed.problem = LineText(number) + "text after the end line";
            return parsed;
        }
        if (!versionSeen) {
            const std::string prefix = std::string(kVersionWord) + ' ';
            if (line.substr(0, prefix.size()) != prefix) {
                parsed.problem = LineText(number) + "not a dravix state record";
                return parsed;
            }
            const auto version = NumberIn(line.substr(prefix.size()), 0, 999999);
            if (!version) {
                parsed.problem = LineText(number) + "no version number";
                return parsed;
            }
            if (*version != kRecordVersion && *version != 1) {
                parsed.problem = LineText(number) + "version " + std::to_string(*version) +
                                 ", this program reads versions 1 to " +
                                 std::to_string(kRecordVersion);
                return parsed;
            }
            // Remembered because version 1 has no stamps; in such a record their names count as
            // unknown settings.
            version1 = *version == 1;
            versionSeen = true;
            continue;
        }
        if (line == kSection) {
            if (std::string problem = closeSection(number); !problem.empty()) {
                parsed.problem = problem;
                return parsed;
            }
            // Tested before the entry is added, so an overlong text cannot make the record grow
            // past the limit.
            if (record.attenuators.size() == kMaxAttenuators) {
                parsed.problem = LineText(number) + "more than " + std::to_string(kMaxAttenuators) +
                                 " attenuators";
                return parsed;
            }
            record.attenuators.emplace_back();
            current = &record.attenuators.back();
            continue;
        }
        const std::string endPrefix = std::string(kEndWord) + ' ';
        if (line.substr(0, endPrefix.size()) == endPrefix) {
            // The last section has no following header to close it, so the end line does. With no
            // section open the check passes, which lets "end 0" through.
            if (std::string problem = closeSection(number); !problem.empty()) {
                parsed.problem = problem;
                return parsed;
            }
            const auto count = NumberIn(line.substr(endPrefix.size()), 0, 999999);
            // The count shows up whole sections that were lost, which the checks on single lines
            // would not notice.
            if (!count || static_cast<std::size_t>(*count) != record.attenuators.size()) {
                parsed.problem = LineText(number) + "the end line counts " +
                                 std::string(line.substr(endPrefix.size())) + " attenuators, " +
                                 std::to_string(record.attenuators.size()) + " came before it";
                return parsed;
            }
            ended = true;
            current = nullptr;
            continue;
        }
        // Only the first '=' divides, as Encode leaves that sign alone: "path=a=b" is the path
        // "a=b".
        const std::size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) {
            parsed.problem = LineText(number) + "unexpected \"" + Encode(std::string(line)) + '"';
            return parsed;
        }
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        bool good = true;
        if (name == "serial" || name == "path" || name == "when" || name == "by") {
            const auto decoded = Decode(value);
            // The limits hold for the decoded bytes, so a value may take up to three times as many
            // characters in the text.
            good = decoded.has_value() && decoded->size() <= (name == "when" ? kLongestWhen
                                                              : name == "by" ? kLongestBy
                                                                             : kLongestKeyText);
            if (good && name == "serial") {
                // An empty serial is none: the path is the key, as FormatRecord writes it.
                current->serial = decoded->empty() ? std::nullopt : decoded;
            } else if (good && name == "path") {
                current->path = *decoded;
            } else if (good && name == "when") {
                current->when = *decoded;
            } else if (good) {
                current->by = *decoded;
            }
        } else if (name == "level") {
            // A number out of range comes back as nullopt and is refused with the line, not moved
            // to the nearest limit.
            current->level = NumberIn(value, kMinLevel, kMaxLevel);
            good = current->level.has_value();
        } else if (name == "steps") {
            current->stepCount = NumberIn(value, kMinStepCount, kMaxStepCount);
            good = current->stepCount.has_value();
        } else if (name == "switching") {
            good = value == "on" || value == "off";
            current->switching = value == "on";
        } else if (const auto stamp = StampOf(*current, name);
                   stamp.stamp != nullptr && !version1) {
            const auto decoded = Decode(value);
            good =
                decoded.has_value() && decoded->size() <= (stamp.when ? kLongestWhen : kLongestBy);
            if (good) {
                // Whichever of the two lines comes first creates the stamp, and the other fills in
                // the rest.
                if (!*stamp.stamp) {
                    *stamp.stamp = Stamp{};
                }
                (stamp.when ? (*stamp.stamp)->when : (*stamp.stamp)->by) = *decoded;
            }
        } else {
            parsed.problem =
                LineText(number) + "unknown setting \"" + Encode(std::string(name)) + '"';
            return parsed;
        }
        if (!good) {
            parsed.problem = LineText(number) + "bad value for " + std::string(name) + ": \"" +
                             Encode(std::string(value)) + '"';
            return parsed;
        }
    }
    if (!versionSeen) {
        parsed.problem = "empty: no version line";
        return parsed;
    }
    // Catches a record cut exactly between two lines, where each line that remains is good.
    if (!ended) {
        parsed.problem = LineText(number) + "no end line: the record was cut short";
        return parsed;
    }
    parsed.record = std::move(record);
    return parsed;
}

// Gives the most bytes FormatRecord can produce for a record within the limits, worked out once on
// the first call.
std::size_t LongestRecordText() {
    // Measured on the format itself: one attenuator at every limit, every byte escaped, and the
    // record around it; the end line's count grows by the digits kMaxAttenuators has over "0".
    static const std::size_t longest = [] {
        // The byte 0xFF is escaped, so each takes three characters, the most a byte can need.
        // Switching is false below because "off" is longer than "on".
        const std::string key(kLongestKeyText, '\xFF');
        const std::string when(kLongestWhen, '\xFF');
        const std::string by(kLongestBy, '\xFF');
        const Stamp stamp{when, by};
        const AttenuatorState full{key,  key, kMaxLevel, kMaxStepCount, false,
                                   when, by,  stamp,     stamp,         stamp};
        const std::size_t empty = FormatRecord({}).size();
        // The text with one entry ends in "end 1", as long as "end 0", so the difference is
        // exactly one section.
        const std::size_t section = FormatRecord({{full}}).size() - empty;
        // The one digit of "end 0" is already in the empty size, hence the - 1: a limit of two
        // digits adds one byte.
        return empty + kMaxAttenuators * section + std::to_string(kMaxAttenuators).size() - 1;
    }();
    return longest;
}

// Fields of fixed width, largest unit first, make the text sort by time, which Merge relies on
// when it looks for the oldest entry.
std::string UtcNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[96];
    // Before 1970 the remainder is negative; adding 1000 keeps the field at three digits, so -250
    // is written as 750.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis < 0 ? millis + 1000 : millis));
    return text;
}

}  // namespace state
