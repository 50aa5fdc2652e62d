/*
 * Turns CSV text into a timed sequence with one key per level column, and writes such a sequence
 * back as CSV. Reading is a single pass: Read cuts the text into lines, skips blank and comment
 * lines, gives the first line left to Header and the later ones to Row, then checks the result as
 * a whole. Header has to succeed first, because it fixes the column count and the meaning of the
 * time column that Row depends on. The first failure ends the reading, and its message travels
 * back through m_error. Writing keeps no state and uses the dwell form.
 */
#include "sequence/profile.h"

#include <optional>

#include "base/whole_number.h"
#include "device/value_ranges.h"

namespace seq {

namespace {

constexpr std::string_view kDwellHeader = "dwell_ms";
constexpr std::string_view kTimeHeader = "time_ms";

// Narrows the view from both ends without copying, so the result still points into the caller's
// text. A carriage return does not count as a blank here; Read takes it off the line's end
// beforehand.
std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Returns at least one cell, even for an empty line, so callers may read cells[0] unchecked. A
// comma at the end adds an empty cell: "100, 12," gives "100", "12" and "".
std::vector<std::string_view> Cells(std::string_view line) {
    std::vector<std::string_view> cells;
    for (;;) {
        const auto comma = line.find(',');
        cells.push_back(Trim(line.substr(0, comma)));
        // With no comma left, the substr above has already taken the rest of the line as the last
        // cell. Returning here also keeps comma + 1 from wrapping to 0, which would remove nothing
        // and loop for ever.
        if (comma == std::string_view::npos) {
            return cells;
        }
        line.remove_prefix(comma + 1);
    }
}

// The cell as the error quotes it: every byte that is not printable ASCII is written \xNN, so
// that a cell which looks like the expected word (a byte order mark before it, a no-break space
// in it) shows why it is not.
std::string Quoted(std::string_view text) {
    // Limits the bytes taken from the cell, not the characters written: 40 unprintable bytes
    // become 160 characters. A longer cell is cut here and shown with three dots before the
    // closing quote.
    constexpr std::size_t kShown = 40;
    std::string shown;
    for (const char c : text.substr(0, kShown)) {
        // Where char is signed, bytes from 0x80 up are negative; the cast makes the range test and
        // the digit lookup work on 0 to 255. Byte 0xA0 gives the digit indexes 10 and 0, so it is
        // written \xA0.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F) {
            constexpr char kDigits[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += kDigits[byte >> 4];
            shown += kDigits[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}

// Said after a header error when the header looks written for another CSV dialect, as
// spreadsheets in many locales write one: cells separated by ';', or quoted.
std::string DialectHint(std::string_view line) {
    // Looks at the whole raw line, not just the failing cell. The empty result lets callers append
    // the hint unconditionally, and the hint's leading space separates it from the error's full
    // stop.
    if (line.find_first_of(";\"") == std::string_view::npos) {
        return {};
    }
    return " Cells are separated by commas, without quoting (a spreadsheet's \"CSV, comma "
           "delimited\").";
}

// Excel's "CSV UTF-8" and Notepad begin the file with one.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Holds the state of one reading. Its fields are not reset between calls, so each text needs a
// Reader of its own, as ReadProfile gives it.
class Reader {
public:
    Checked<Profile> Read(std::string_view text) {
        // Left in place, the mark would become part of the first cell and the header word would
        // not match, or a leading # would not be seen as a comment.
        if (text.starts_with(kByteOrderMark)) {
            text.remove_prefix(kByteOrderMark.size());
        }
        std::size_t lineNumber = 0;
        bool header = false;
        while (!text.empty()) {
            const auto end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // The line feed goes with its line, so a text ending in one gets no extra empty line.
            // At least one byte goes each time, which ends the loop.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            // Blank and comment lines are counted too, so the number in an error matches the line
            // in the user's file.
            ++lineNumber;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            const std::string_view trimmed = Trim(line);
            if (trimmed.empty() || trimmed.front() == '#') {
                continue;
            }
            const bool ok =
                header ? Row(lineNumber, Cells(line)) : Header(lineNumber, line, Cells(line));
            if (!ok) {
                return {std::nullopt, m_error};
            }
            header = true;
        }
        if (!header) {
            return Fail(lineNumber == 0 ? 1 : lineNumber, 1,
                        "there is no header row: " + std::string(kDwellHeader) + " or " +
                            std::string(kTimeHeader) + ", then a column per attenuator.");
        }
        if (m_profile.sequence.steps.empty()) {
            return Fail(m_headerLine, 1, "the profile has a header but no rows of levels.");
        }
        // In the time form no row says how long it holds, so the run's length is known only now.
        // Times 0, 100 and 350 give three steps and a duration of 350 ms, with the last step lying
        // at the very end of the run. A single row at time 0 would make a run of no length and is
        // refused.
        if (!m_dwells) {
            m_profile.sequence.duration = m_profile.sequence.steps.back().offset;
            if (m_profile.sequence.duration < kMinDwell) {
                return Fail(m_lastRowLine, 1,
                            "the last row's time is where the run ends, so it must be after 0 "
                            "ms.");
            }
        }
        return {m_profile, {}};
    }

private:
    Checked<Profile> Fail(std::size_t line, std::size_t column, const std::string& what) {
        Error(line, column, what);
        return {std::nullopt, m_error};
    }

    // Returns false so that Header and Row can store the message and fail in one statement.
    bool Error(std::size_t line, std::size_t column, const std::string& what) {
        m_error =
            "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
        return false;
    }

    // Cell i is column i + 1 in messages, since cell 0 holds the time word. Keys are appended in
    // cell order, which is the order of the levels in every step that Row builds.
    bool Header(std::size_t line, std::string_view text,
                const std::vector<std::string_view>& cells) {
        m_headerLine = line;
        if (cells[0] == kDwellHeader) {
            m_dwells = true;
        } else if (cells[0] != kTimeHeader) {
            return Error(line, 1,
                         "the first column is " + std::string(kDwellHeader) + " or " +
                             std::string(kTimeHeader) + ", not " + Quoted(cells[0]) + "." +
                             DialectHint(text));
        }
        if (cells.size() < 2) {
            return Error(line, 2,
                         "the header names no attenuator (path:, serial:, index: or alias:).");
        }
        for (std::size_t i = 1; i < cells.size(); ++i) {
            const std::string_view cell = cells[i];
            // Splits at the first colon only, so a value may contain more of them: "serial:A:B"
            // has the value "A:B". Blanks directly after the colon stay part of the value, because
            // only the cell's outer ends were trimmed.
            const auto colon = cell.find(':');
            const std::string_view kind = cell.substr(0, colon);
            const std::string_view value =
                colon == std::string_view::npos ? std::string_view{} : cell.substr(colon + 1);
            AttenuatorKey key;
            if (colon == std::string_view::npos ||
                (kind != "path" && kind != "serial" && kind != "index" && kind != "alias")) {
                return Error(line, i + 1,
                             Quoted(cell) +
                                 " names no attenuator: write path:PATH, serial:SERIAL, "
                                 "index:N or alias:NAME." +
                                 DialectHint(text));
            }
            if (value.empty()) {
                return Error(line, i + 1, Quoted(cell) + " gives no " + std::string(kind) + ".");
            }
            if (kind == "index") {
                // The upper bound keeps the number within both int and the 32-bit index it is cast
                // to.
                const auto number = base::ParseWholeNumber(value, 0, 999'999'999);
                if (number.check != base::NumberCheck::Whole) {
                    return Error(line, i + 1,
                                 Quoted(value) + " is not an attenuator index from 0 up.");
                }
                key.kind = AttenuatorKey::Kind::Index;
                key.index = static_cast<std::uint32_t>(number.value);
            } else {
                key.kind = kind == "path"     ? AttenuatorKey::Kind::Path
                           : kind == "serial" ? AttenuatorKey::Kind::Serial
                                              : AttenuatorKey::Kind::Alias;
                key.text = std::string(value);
            }
            // Compares kind, text and index, so only the same key written twice is found; one
            // device named by path and again by serial passes. Key j came from cell j + 1, which
            // is column j + 2: a repeat of the first attenuator is reported as column 2.
            for (std::size_t j = 0; j < m_profile.attenuators.size(); ++j) {
                if (m_profile.attenuators[j] == key) {
                    return Error(line, i + 1,
                                 Quoted(cell) + " names the attenuator of column " +
                                     std::to_string(j + 2) + " again.");
                }
            }
            m_profile.attenuators.push_back(key);
        }
        m_profile.sequence.columns = m_profile.attenuators.size();
        return true;
    }

    // Adds one step, or none if any cell is bad. The cell count must equal the header's before
    // anything is indexed. The column reported is the first missing or first surplus one: under a
    // three-column header, "100, 12" fails at column 3.
    bool Row(std::size_t line, const std::vector<std::string_view>& cells) {
        const std::size_t columns = m_profile.attenuators.size() + 1;
        if (cells.size() < columns) {
            return Error(line, cells.size() + 1,
                         "the row ends after " + std::to_string(cells.size()) + " of " +
                             std::to_string(columns) + " columns.");
        }
        if (cells.size() > columns) {
            return Error(line, columns + 1,
                         "the row has more cells than the header's " + std::to_string(columns) +
                             " columns.");
        }
        const std::string what = m_dwells ? "dwell" : "time";
        // A dwell must last at least kMinDwell, while a time may be 0 because the first row can
        // start the run.
        const int least = m_dwells ? static_cast<int>(kMinDwell.count()) : 0;
        const auto number =
            base::ParseWholeNumber(cells[0], least, static_cast<int>(kMaxDwell.count()));
        if (number.check != base::NumberCheck::Whole) {
            return Error(line, 1,
                         Quoted(cells[0]) + " is not a " + what + " from " + std::to_string(least) +
                             " to " + std::to_string(kMaxDwell.count()) + " ms.");
        }
        Sequence& sequence = m_profile.sequence;
        Step step;
        // A dwell row starts where the rows so far end, so the offset is taken before the duration
        // grows: dwells of 100 and 250 give offsets 0 and 100 and a duration of 350. The test
        // compares the room left with the new dwell, so the duration never passes kMaxRun.
        if (m_dwells) {
            step.offset = sequence.duration;
            if (kMaxRun - sequence.duration < Milliseconds{number.value}) {
                return Error(
                    line, 1,
                    "the profile runs longer than " + std::to_string(kMaxRun.count()) + " ms.");
            }
            sequence.duration += Milliseconds{number.value};
        } else {
            step.offset = Milliseconds{number.value};
            // Equal times are refused as well, since offsets must increase strictly. The first row
            // has nothing to be compared with and may start later than 0.
            if (!sequence.steps.empty() && step.offset <= sequence.steps.back().offset) {
                return Error(line, 1,
                             "the time " + std::to_string(number.value) +
                                 " ms is not after the row before's " +
                                 std::to_string(sequence.steps.back().offset.count()) + " ms.");
            }
        }
        for (std::size_t i = 1; i < columns; ++i) {
            // The empty entry keeps the column's place, so that later levels stay with their
            // attenuators: ", 5, 29" after the time becomes none, 5, 29.
            if (cells[i].empty()) {
                step.levels.push_back(std::nullopt);
                continue;
            }
            const auto level = base::ParseWholeNumber(cells[i], kMinLevel, kMaxLevel);
            if (level.check != base::NumberCheck::Whole) {
                return Error(line, i + 1,
                             Quoted(cells[i]) + " is not a level from " +
                                 std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel) +
                                 " dB.");
            }
            step.levels.push_back(level.value);
        }
        sequence.steps.push_back(std::move(step));
        m_lastRowLine = line;
        return true;
    }

    Profile m_profile;
    // Set by Header; decides how Row reads the first cell and whether Read derives the duration at
    // the end.
    bool m_dwells = false;
    std::size_t m_headerLine = 0;
    std::size_t m_lastRowLine = 0;
    std::string m_error;
};

}  // namespace

Checked<Profile> ReadProfile(std::string_view text) {
    return Reader().Read(text);
}

// Checks the layout but not level or dwell ranges; CheckSequence covers those.
Checked<std::string> ProfileText(const Sequence& sequence,
                                 const std::vector<AttenuatorKey>& attenuators) {
    if (attenuators.size() != sequence.columns || attenuators.empty()) {
        return {std::nullopt, "a profile needs one attenuator column per level column."};
    }
    // The dwell form has no place for a wait before the first row, so a later start could not be
    // expressed.
    if (sequence.steps.empty() || sequence.steps.front().offset != Milliseconds{0}) {
        return {std::nullopt, "the sequence does not start at 0 ms."};
    }
    std::string text(kDwellHeader);
    for (const AttenuatorKey& key : attenuators) {
        // Trim would strip such blanks on reading and change the key. A comma or line end in the
        // text would split the cell or the row.
        const bool blankEnd =
            !key.text.empty() && (key.text.front() == ' ' || key.text.front() == '\t' ||
                                  key.text.back() == ' ' || key.text.back() == '\t');
        if (key.text.find_first_of(",\r\n") != std::string::npos || blankEnd) {
            return {std::nullopt, "\"" + key.text + "\" cannot be written in a profile's cell."};
        }
        switch (key.kind) {
            case AttenuatorKey::Kind::Path:
                text += ",path:" + key.text;
                break;
            case AttenuatorKey::Kind::Serial:
                text += ",serial:" + key.text;
                break;
            case AttenuatorKey::Kind::Index:
                text += ",index:" + std::to_string(key.index);
                break;
            case AttenuatorKey::Kind::Alias:
                text += ",alias:" + key.text;
                break;
        }
    }
    text += '\n';
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step& step = sequence.steps[i];
        // A row's dwell is the gap to the next step, or to the end of the run for the last one:
        // offsets 0 and 100 with a duration of 350 write 100 and 250.
        const Milliseconds next =
            i + 1 < sequence.steps.size() ? sequence.steps[i + 1].offset : sequence.duration;
        text += std::to_string((next - step.offset).count());
        for (std::size_t column = 0; column < sequence.columns; ++column) {
            text += ',';
            // The comma is written in any case, so a step with an empty level, or with fewer
            // levels than columns, still fills the row with blank cells.
            if (column < step.levels.size() && step.levels[column]) {
                text += std::to_string(*step.levels[column]);
            }
        }
        text += '\n';
    }
    return {std::move(text), {}};
}

}  // namespace seq
