/*
 * Turns one program line into a list of units, each a command ready to run or an error. ParseLine
 * splits the line at semicolons, reads each header, finds its definition in the command table and
 * hands the parameter text to the parser for its kind. A command error sets the stop flag and ends
 * the line there, keeping the units before it; a bad value, such as one out of range, takes its
 * place in the list and parsing goes on. The typed path of one compound header is carried to the
 * next, so units must be read in order.
 */
#include "scpi/scpi_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <optional>

#include "base/ascii.h"
#include "base/whole_number.h"
#include "scpi/scpi_text.h"

namespace scpi {

namespace {

// The kind picks the parser: the three lists have their own functions and the rest go through
// ScalarParameter. Count is an Integer that also takes INFinity, and Mode is one of three fixed
// words.
enum class ParameterKind {
    None,
    Integer,
    Level,
    Boolean,
    String,
    StringList,
    LevelList,
    Time,
    TimeList,
    Count,
    Mode
};

// An optional node may be left out by the client; NodesMatch tries the header both with and
// without it.
struct Node {
    std::string name;  // long form; its upper-case letters are the short form
    bool optional;
};

// The bounds min and max also serve as the values of MINimum and MAXimum. For levels and times in
// a list they bound each element, and for times they are in milliseconds.
struct Definition {
    Header header;
    std::vector<Node> nodes;  // empty for common commands
    const char* common;       // "*IDN" and the like; null for compound headers
    bool settable;
    bool queryable;
    ParameterKind parameter;
    int min;
    int max;
};

// A form of the command table as the parser matches it: "SYSTem:ERRor[:NEXT]" is three nodes,
// the last optional; "*IDN" is a common command.
Definition Define(Header header, std::string_view form, ParameterKind parameter, int min, int max,
                  bool settable, bool queryable) {
    Definition definition{header, {}, nullptr, settable, queryable, parameter, min, max};
    if (form.front() == '*') {
        // Keeps the pointer without copying, and FindCommon reads it up to its terminating null,
        // so the form must be a string literal that the view covers to its end.
        definition.common = form.data();
        return definition;
    }
    bool optional = false;
    std::size_t i = 0;
    while (i < form.size()) {
        const char c = form[i];
        if (c == '[') {
            optional = true;
        } else if (c == ']') {
            optional = false;
        } else if (c != ':') {
            // A name runs to the next colon or bracket, and i is left on that delimiter for the
            // next turn. With none left, end is npos: substr takes the rest and i moves to the
            // size, which ends the loop.
            const std::size_t end = form.find_first_of(":[]", i);
            definition.nodes.push_back({std::string(form.substr(i, end - i)), optional});
            i = end == std::string_view::npos ? form.size() : end;
            continue;
        }
        ++i;
    }
    return definition;
}

const std::vector<Definition>& Definitions() {
    // Built on the first call and not changed afterwards, so the pointers that FindCompound and
    // FindCommon return stay valid. The macro tests how the table spells its set and query
    // columns: anything but NoSet or NoQuery allows that form.
    static const std::vector<Definition> definitions = {
#define DRAVIX_SCPI_DEFINITION(header, form, parameter, min, max, set, query) \
    Define(Header::header, form, ParameterKind::parameter, min, max,          \
           std::string_view(#set) != "NoSet", std::string_view(#query) != "NoQuery"),
        DRAVIX_SCPI_COMMANDS(DRAVIX_SCPI_DEFINITION)
#undef DRAVIX_SCPI_DEFINITION
    };
    return definitions;
}

using base::EqualsIgnoringAsciiCase;
using base::IsAsciiDigit;
using base::IsAsciiLetter;
using base::NumberCheck;
using base::ParseRoundedNumber;
using base::WholeNumber;

// The value DEFault stands for, where the header has one.
std::optional<int> DefaultOf(Header header) {
    // A header without an entry yields nullopt, and DEFault is then refused for it like an unknown
    // word.
    switch (header) {
#define DRAVIX_SCPI_DEFAULT(name, value) \
    case Header::name:                   \
        return value;
        DRAVIX_SCPI_DEFAULTS(DRAVIX_SCPI_DEFAULT)
#undef DRAVIX_SCPI_DEFAULT
        default:
            return std::nullopt;
    }
}

// IEEE 488.2 white space: every byte up to and including the space, the terminator aside.
bool IsWhiteSpace(char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass
    // as white space.
    return static_cast<unsigned char>(c) <= 0x20;
}

// Either the full long form or exactly the short form will do, in any case of letters: for SYSTem,
// "syst" and "SYSTEM" match but "SYSTE" does not.
bool MnemonicMatches(std::string_view typed, const std::string& longForm) {
    std::string shortForm;
    for (const char c : longForm) {
        if (base::IsAsciiUpper(c)) {  // the short form is the long form's capitals
            shortForm += c;
        }
    }
    return EqualsIgnoringAsciiCase(typed, longForm) || EqualsIgnoringAsciiCase(typed, shortForm);
}

// A header's node may carry a numeric suffix; this instrument has one of each node, so 1 is the
// only suffix there is, and it is the same as none (SOUR1:SWE:STAR is SOUR:SWE:STAR).
bool NodeMatches(std::string_view typed, const std::string& longForm) {
    // Splits off the trailing digits: "SOUR1" becomes "SOUR" and "1". "SOUR2" and "SOUR01" are
    // refused, since the suffix is compared as text.
    std::size_t letters = typed.size();
    while (letters > 0 && IsAsciiDigit(typed[letters - 1])) {
        --letters;
    }
    const std::string_view suffix = typed.substr(letters);
    return (suffix.empty() || suffix == "1") && MnemonicMatches(typed.substr(0, letters), longForm);
}

// Matches typed[i...] against nodes[j...] by trying the node first and then, if it is optional,
// skipping it. For SYSTem:ERRor[:NEXT], typed "SYST:ERR" uses up both mnemonics, finds NEXT
// unmatched, skips it and ends with both lists finished. Falling back to the skip matters when a
// typed name fits an optional node but the rest then fails.
bool NodesMatch(const std::vector<std::string_view>& typed, std::size_t i,
                const std::vector<Node>& nodes, std::size_t j) {
    if (j == nodes.size()) {
        return i == typed.size();
    }
    if (i < typed.size() && NodeMatches(typed[i], nodes[j].name) &&
        NodesMatch(typed, i + 1, nodes, j + 1)) {
        return true;
    }
    return nodes[j].optional && NodesMatch(typed, i, nodes, j + 1);
}

const Definition* FindCompound(const std::vector<std::string_view>& typed) {
    // The first match in table order wins, so a form must not accept what is meant for a later
    // one.
    for (const Definition& definition : Definitions()) {
        if (definition.common == nullptr && NodesMatch(typed, 0, definition.nodes, 0)) {
            return &definition;
        }
    }
    return nullptr;
}

const Definition* FindCommon(std::string_view typed) {
    for (const Definition& definition : Definitions()) {
        if (definition.common != nullptr && EqualsIgnoringAsciiCase(typed, definition.common)) {
            return &definition;
        }
    }
    return nullptr;
}

// The result is a view into the same text, and empty when there was only white space; callers test
// for that before they look at front().
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhiteSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsWhiteSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Splits at `separator` outside quoted strings. Nullopt when a string is left open.
std::optional<std::vector<std::string_view>> SplitOutsideStrings(std::string_view text,
                                                                 char separator) {
    // There is at least one part, even for empty text, and empty parts are kept: "1,,2" gives
    // three, the middle one empty, for the caller to judge.
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    char quote = '\0';
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != '\0') {
            if (c == quote) {
                quote = '\0';  // a doubled quote closes and reopens: same outcome
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (quote != '\0') {
        return std::nullopt;
    }
    parts.push_back(text.substr(start));
    return parts;
}

Error CommandError(ErrorCode code) {
    return Error{code, {}};
}

// String program data: the quoted text with doubled quotes undone. Nullopt when malformed.
std::optional<std::string> StringValue(std::string_view parameter) {
    // The parameter must not be empty, as for IsString, which the caller asks first.
    const char quote = parameter.front();
    if (parameter.size() < 2 || parameter.back() != quote) {
        return std::nullopt;
    }
    std::string value;
    for (std::size_t i = 1; i + 1 < parameter.size(); ++i) {
        if (parameter[i] == quote) {
            // A quote inside the string must be followed by its twin, and that twin must not be
            // the closing quote. In "a""b" the pair at positions 2 and 3 gives one quote and the
            // value a"b; in "a"b" the lone quote is followed by b and the string is refused.
            if (i + 2 >= parameter.size() || parameter[i + 1] != quote) {
                return std::nullopt;
            }
            ++i;
        }
        value += parameter[i];
    }
    return value;
}

// A word must begin with a letter, so "1E3" is left to the number parser while "MAX" and "ON" are
// taken as words.
bool IsCharacterData(std::string_view parameter) {
    if (parameter.empty() || !IsAsciiLetter(parameter.front())) {
        return false;
    }
    for (const char c : parameter) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') {
            return false;
        }
    }
    return true;
}

bool IsString(std::string_view parameter) {
    return parameter.front() == '"' || parameter.front() == '\'';
}

// Decimal numeric program data and the suffix after it (488.2's suffix program data: letters,
// white space between the two allowed): "12 DB" is 12 and DB, "13dB" 13 and dB.
struct NumericText {
    std::string_view number;
    std::string_view suffix;
    bool wellFormed = false;
};

// Takes the longest number from the front and leaves the rest as suffix. "1.5E3" is all number,
// "5E" is 5 with the suffix E, and "1.2.3" stops at the second point, leaving ".3", which is not
// made of letters and so is malformed.
NumericText SplitNumber(std::string_view parameter) {
    std::size_t end = 0;
    if (end < parameter.size() && (parameter[end] == '+' || parameter[end] == '-')) {
        ++end;
    }
    bool digits = false;
    bool point = false;
    while (end < parameter.size() &&
           (IsAsciiDigit(parameter[end]) || (parameter[end] == '.' && !point))) {
        point = point || parameter[end] == '.';
        digits = digits || IsAsciiDigit(parameter[end]);
        ++end;
    }
    // An E starts the exponent only when digits follow it; otherwise it begins a suffix.
    if (digits && end < parameter.size() && (parameter[end] == 'e' || parameter[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < parameter.size() &&
            (parameter[exponent] == '+' || parameter[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < parameter.size() && IsAsciiDigit(parameter[exponent])) {
            end = exponent;
            while (end < parameter.size() && IsAsciiDigit(parameter[end])) {
                ++end;
            }
        }
    }
    // Starting from digits makes a lone sign or point malformed. White space inside the suffix, as
    // in "5 D B", fails the letter test below.
    NumericText text{parameter.substr(0, end), Trim(parameter.substr(end)), digits};
    for (const char c : text.suffix) {
        text.wellFormed = text.wellFormed && IsAsciiLetter(c);
    }
    return text;
}

// MINimum, MAXimum or DEFault of a numeric definition: its value, if the word is one of them.
std::optional<int> NamedValue(const Definition& definition, std::string_view word) {
    if (MnemonicMatches(word, "MINimum")) {
        return definition.min;
    }
    if (MnemonicMatches(word, "MAXimum")) {
        return definition.max;
    }
    if (MnemonicMatches(word, "DEFault")) {
        return DefaultOf(definition.header);
    }
    return std::nullopt;
}

// The unit for a definition and its one parameter (already trimmed and non-empty).
Unit WithParameter(const Definition& definition, std::string_view parameter, bool* stop) {
    // Errors made by commandError set stop, which ends the line in ParseLine. Errors returned
    // directly leave it alone, and the units after this one are still parsed.
    Command command{definition.header, false, 0, false, {}, {}, {}, {}};
    const auto commandError = [stop](ErrorCode code) {
        *stop = true;
        return Unit{CommandError(code)};
    };
    if (IsString(parameter)) {
        // The quoting is checked before the kind, so a malformed string is reported as such even
        // where no string is accepted.
        const std::optional<std::string> value = StringValue(parameter);
        if (!value) {
            return commandError(ErrorCode::InvalidStringData);
        }
        if (definition.parameter != ParameterKind::String) {
            return commandError(ErrorCode::DataTypeError);
        }
        command.text = *value;
        return command;
    }
    if (IsCharacterData(parameter)) {
        if (definition.parameter == ParameterKind::Boolean) {
            if (EqualsIgnoringAsciiCase(parameter, "ON") ||
                EqualsIgnoringAsciiCase(parameter, "OFF")) {
                command.number = EqualsIgnoringAsciiCase(parameter, "ON") ? 1 : 0;
                return command;
            }
            // A word other than ON or OFF has the right type but a wrong value, so the line goes
            // on. MINimum and MAXimum end here too, because a Boolean has no named values.
            return Error{ErrorCode::IllegalParameterValue, {}};
        }
        if (definition.parameter == ParameterKind::Integer ||
            definition.parameter == ParameterKind::Level) {
            // Words that name no value, including DEFault for a header without one, fall through
            // to the data type error.
            if (const std::optional<int> value = NamedValue(definition, parameter)) {
                command.number = *value;
                return command;
            }
        }
        return commandError(ErrorCode::DataTypeError);
    }
    // Strings and words have returned by now, so what is left is a number or malformed.
    const NumericText text = SplitNumber(parameter);
    if (!text.wellFormed) {
        return commandError(ErrorCode::SyntaxError);
    }
    if (definition.parameter == ParameterKind::String ||
        definition.parameter == ParameterKind::None) {
        return commandError(ErrorCode::DataTypeError);
    }
    if (!text.suffix.empty()) {
        // dB is the level's unit and the only one this instrument knows; counts, enables and
        // Booleans have none.
        if (definition.parameter != ParameterKind::Level) {
            return commandError(ErrorCode::SuffixNotAllowed);
        }
        if (!EqualsIgnoringAsciiCase(text.suffix, "DB")) {
            return commandError(ErrorCode::InvalidSuffix);
        }
    }
    if (definition.parameter == ParameterKind::Boolean) {
        // Rounded, then any value but 0 is ON; one too large for the range is not 0 either.
        const WholeNumber number = ParseRoundedNumber(text.number, -999'999'999, 999'999'999);
        command.number = number.check == NumberCheck::Whole && number.value == 0 ? 0 : 1;
        return command;
    }
    // The bounds go into the conversion itself, so a number too large for int is refused there as
    // well. Any outcome but Whole is reported as out of range.
    const WholeNumber number = ParseRoundedNumber(text.number, definition.min, definition.max);
    if (number.check != NumberCheck::Whole) {
        return Error{ErrorCode::DataOutOfRange, {}};
    }
    command.number = number.value;
    return command;
}

// Decimal numeric program data with an optional time suffix, to whole milliseconds. Seconds when
// no suffix is given, as SCPI's default unit of time.
Unit TimeParameter(const Definition& definition, std::string_view parameter, bool* stop) {
    Command command{definition.header, false, 0, false, {}, {}, {}, {}};
    const auto commandError = [stop](ErrorCode code) {
        *stop = true;
        return Unit{CommandError(code)};
    };
    if (IsCharacterData(parameter)) {
        // Bounds and defaults of times are held in milliseconds already, so a named value needs no
        // scaling.
        if (const std::optional<int> value = NamedValue(definition, parameter)) {
            command.number = *value;
            return command;
        }
        return commandError(ErrorCode::DataTypeError);
    }
    std::size_t end = 0;
    if (end < parameter.size() && (parameter[end] == '+' || parameter[end] == '-')) {
        ++end;
    }
    bool digits = false;
    // Unlike SplitNumber, this scan lets further points through. For "1.2.3" from_chars stops
    // after 1.2, and the test that it used the whole text then refuses the parameter.
    while (end < parameter.size() && (IsAsciiDigit(parameter[end]) || parameter[end] == '.')) {
        digits = digits || IsAsciiDigit(parameter[end]);
        ++end;
    }
    if (digits && end < parameter.size() && (parameter[end] == 'e' || parameter[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < parameter.size() &&
            (parameter[exponent] == '+' || parameter[exponent] == '-')) {
            ++exponent;
        }
        if (exponent < parameter.size() && IsAsciiDigit(parameter[exponent])) {
            end = exponent;
            while (end < parameter.size() && IsAsciiDigit(parameter[end])) {
                ++end;
            }
        }
    }
    std::string_view number = parameter.substr(0, end);
    // from_chars accepts a leading minus but no plus.
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    double seconds = 0;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), seconds);
    if (!digits || parsed.ptr != number.data() + number.size() ||
        (parsed.ec != std::errc() && parsed.ec != std::errc::result_out_of_range)) {
        return commandError(ErrorCode::SyntaxError);
    }
    if (parsed.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value as it was: the exponent's sign says which way it fell.
        // Too large is out of range; too small is no whole number of milliseconds but zero's
        // neighbour, refused as the range's floor would refuse zero.
        const std::size_t e = number.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && number.substr(e + 1).front() == '-';
        // For "1E-999", a range that starts above zero answers out of range, and one that reaches
        // down to zero answers that the value is not a whole millisecond.
        if (!tiny || definition.min > 0) {
            return Error{ErrorCode::DataOutOfRange, {}};
        }
        return Error{ErrorCode::IllegalParameterValue, "times are whole milliseconds"};
    }
    const std::string_view suffix = Trim(parameter.substr(end));
    // Seconds are assumed until a suffix says otherwise: "0.25" gives 250, "20 MS" stays 20 and
    // "3000 US" gives 3. The suffix is compared without regard to case.
    double milliseconds = seconds * 1000;
    if (EqualsIgnoringAsciiCase(suffix, "MS")) {
        milliseconds = seconds;
    } else if (EqualsIgnoringAsciiCase(suffix, "US")) {
        milliseconds = seconds / 1000;
    } else if (!suffix.empty() && !EqualsIgnoringAsciiCase(suffix, "S")) {
        return commandError(ErrorCode::InvalidSuffix);
    }
    // The range is checked before the resolution, with room for the decimal's binary rounding.
    if (!std::isfinite(milliseconds) || milliseconds < definition.min - 1e-6 ||
        milliseconds > definition.max + 1e-6) {
        // "1E306" still fits a double as seconds but becomes infinite when scaled by 1000, and the
        // test for a finite value catches it here.
        return Error{ErrorCode::DataOutOfRange, {}};
    }
    // "0.0015" is 1.5 ms: it rounds to 2, lies 0.5 away from that and is refused. "0.25" is 250
    // with no such distance and passes.
    const double whole = std::round(milliseconds);
    if (std::fabs(milliseconds - whole) > 1e-6 * std::max(1.0, whole)) {
        return Error{ErrorCode::IllegalParameterValue, "times are whole milliseconds"};
    }
    // The range test above has already brought the value within int bounds, so the cast cannot
    // overflow.
    command.number = static_cast<int>(whole);
    if (command.number < definition.min || command.number > definition.max) {
        return Error{ErrorCode::DataOutOfRange, {}};
    }
    return command;
}

// One parameter of any kind but the lists.
Unit ScalarParameter(const Definition& definition, ParameterKind kind, std::string_view parameter,
                     bool* stop) {
    // Deals with what is special to Time, Count and Mode and leaves the other kinds to
    // WithParameter. The kind comes separately from the definition because a list passes the kind
    // of its elements.
    Command command{definition.header, false, 0, false, {}, {}, {}, {}};
    if (kind == ParameterKind::Time) {
        if (IsString(parameter)) {
            *stop = true;
            return Unit{CommandError(ErrorCode::DataTypeError)};
        }
        return TimeParameter(definition, parameter, stop);
    }
    if (IsCharacterData(parameter)) {
        // The number stays 0 here, so whoever runs the command must look at the infinity flag
        // first.
        if (kind == ParameterKind::Count && MnemonicMatches(parameter, "INFinity")) {
            command.infinity = true;
            return command;
        }
        if (kind == ParameterKind::Mode) {
            // The position in this array is the number handed on: FIXed is 0, SWEep 1 and LIST 2.
            // Reordering it changes what the commands mean.
            static constexpr const char* kModes[] = {"FIXed", "SWEep", "LIST"};
            for (int mode = 0; mode < 3; ++mode) {
                if (MnemonicMatches(parameter, kModes[mode])) {
                    command.number = mode;
                    return command;
                }
            }
            return Error{ErrorCode::IllegalParameterValue, {}};
        }
    }
    // Strings are let through to WithParameter, which tells a malformed string from one that is
    // merely of the wrong type.
    if (kind == ParameterKind::Mode && !IsString(parameter)) {
        *stop = true;
        return Unit{CommandError(ErrorCode::DataTypeError)};
    }
    // Works on a copy, since the table is shared and constant. Count becomes Integer so that
    // WithParameter gives it the same rounding, range check and named values.
    Definition scalar = definition;
    scalar.parameter = kind == ParameterKind::Count ? ParameterKind::Integer : kind;
    return WithParameter(scalar, parameter, stop);
}

// A list parameter: every element in its kind and range. The first element in error stands for
// the whole unit.
Unit ListParameter(const Definition& definition, const std::vector<std::string_view>& list,
                   bool* stop) {
    const ParameterKind element = definition.parameter == ParameterKind::LevelList
                                      ? ParameterKind::Level
                                      : ParameterKind::Time;
    Command command{definition.header, false, 0, false, {}, {}, {}, {}};
    for (const std::string_view item : list) {
        const std::string_view value = Trim(item);
        // "1,,2" and a trailing comma both give an empty element, and this test also guards the
        // front() calls in the functions below.
        if (value.empty()) {
            *stop = true;
            return Unit{CommandError(ErrorCode::SyntaxError)};
        }
        Unit unit = ScalarParameter(definition, element, value, stop);
        if (const auto* error = std::get_if<Error>(&unit)) {
            // The values gathered so far are dropped with the command. Whether the line goes on
            // depends on stop, which ScalarParameter has set for a command error and left alone
            // for a bad value.
            return *error;
        }
        command.values.push_back(std::get<Command>(unit).number);
    }
    return command;
}

// A list of strings: each element quoted. As for the other lists, the first element in error
// stands for the whole unit.
Unit StringListParameter(const Definition& definition, const std::vector<std::string_view>& list,
                         bool* stop) {
    // The copy is marked String so that WithParameter accepts quoted elements; for StringList
    // itself it would answer with a data type error.
    Definition element = definition;
    element.parameter = ParameterKind::String;
    Command command{definition.header, false, 0, false, {}, {}, {}, {}};
    for (const std::string_view item : list) {
        const std::string_view value = Trim(item);
        if (value.empty()) {
            *stop = true;
            return Unit{CommandError(ErrorCode::SyntaxError)};
        }
        Unit unit = WithParameter(element, value, stop);
        if (const auto* error = std::get_if<Error>(&unit)) {
            return *error;
        }
        command.texts.push_back(std::move(std::get<Command>(unit).text));
    }
    return command;
}

// The answer to a numeric setting's query of MINimum, MAXimum or DEFault (ATT? MAX), as its
// plain query answers a value: whole numbers, times in seconds.
std::optional<std::string> NamedValueAnswer(const Definition& definition,
                                            std::string_view parameter) {
    // Nullopt here is no error yet: ParseLine goes on to report the parameter as not allowed.
    // Booleans, modes, strings and lists have no named values to answer with.
    const ParameterKind kind = definition.parameter;
    if ((kind != ParameterKind::Integer && kind != ParameterKind::Level &&
         kind != ParameterKind::Time && kind != ParameterKind::Count) ||
        !IsCharacterData(parameter)) {
        return std::nullopt;
    }
    const std::optional<int> value = NamedValue(definition, parameter);
    if (!value) {
        return std::nullopt;
    }
    return kind == ParameterKind::Time ? MillisecondsAsSeconds(*value) : std::to_string(*value);
}

// The names are views into the line being parsed, so a token must not outlive it.
struct HeaderToken {
    bool common = false;
    bool absolute = false;                    // a leading ':'
    std::vector<std::string_view> mnemonics;  // for compound headers
    std::string_view commonName;              // "*IDN" for common ones
    bool query = false;
};

std::optional<HeaderToken> ReadHeader(std::string_view text) {
    HeaderToken token;
    // The question mark comes off first, so "*IDN?" is looked up as "*IDN" and a lone "?" fails
    // the empty test below.
    if (!text.empty() && text.back() == '?') {
        token.query = true;
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.front() == '*') {
        if (text.size() < 2) {
            return std::nullopt;
        }
        // Common names are letters only; unlike compound mnemonics they take no digits or
        // underscore.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (!IsAsciiLetter(text[i])) {
                return std::nullopt;
            }
        }
        token.common = true;
        token.commonName = text;
        return token;
    }
    if (text.front() == ':') {
        token.absolute = true;
        text.remove_prefix(1);
    }
    std::size_t start = 0;
    // Runs one step past the end so that the last mnemonic is closed like the others. "SYST::ERR",
    // "SYST:" and a lone ":" each produce an empty mnemonic and are refused.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ':') {
            const std::string_view mnemonic = text.substr(start, i - start);
            if (mnemonic.empty() || !IsAsciiLetter(mnemonic.front())) {
                return std::nullopt;
            }
            for (const char c : mnemonic) {
                if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') {
                    return std::nullopt;
                }
            }
            token.mnemonics.push_back(mnemonic);
            start = i + 1;
        }
    }
    return token;
}

}  // namespace

std::vector<Unit> ParseLine(std::string_view line) {
    std::vector<Unit> units;
    const auto pieces = SplitOutsideStrings(line, ';');
    if (!pieces) {
        // An open string leaves unclear where units end, so not even the commands before it are
        // returned: the error is the only unit.
        units.emplace_back(std::in_place_type<Error>, CommandError(ErrorCode::InvalidStringData));
        return units;
    }
    // The node below which a relative header is looked up first: the typed path of the previous
    // compound header without its last mnemonic.
    std::vector<std::string_view> currentPath;
    for (std::size_t p = 0; p < pieces->size(); ++p) {
        const std::string_view unit = Trim((*pieces)[p]);
        if (unit.empty()) {
            // An empty line has no units, and a line may end with ';'; an empty unit between
            // two others is malformed.
            if (p + 1 == pieces->size() && (p > 0 || pieces->size() == 1)) {
                break;
            }
            units.emplace_back(std::in_place_type<Error>, CommandError(ErrorCode::SyntaxError));
            return units;
        }
        std::size_t headerEnd = 0;
        // The header ends at the first white space, so a parameter written directly after it
        // becomes part of the header.
        while (headerEnd < unit.size() && !IsWhiteSpace(unit[headerEnd])) {
            ++headerEnd;
        }
        const auto header = ReadHeader(unit.substr(0, headerEnd));
        if (!header) {
            units.emplace_back(std::in_place_type<Error>, CommandError(ErrorCode::SyntaxError));
            return units;
        }
        const Definition* definition = nullptr;
        if (header->common) {
            // A common command leaves currentPath as it is, so it may stand between two related
            // compound commands.
            definition = FindCommon(header->commonName);
        } else {
            std::vector<std::string_view> typed = header->mnemonics;
            // After "SOUR:SWE:STAR" the path is SOUR, SWE. A following "STOP" is tried as
            // SOUR:SWE:STOP first and, if the table has no such form, as STOP from the root; a
            // leading colon skips the first try.
            if (!header->absolute && !currentPath.empty()) {
                std::vector<std::string_view> below = currentPath;
                below.insert(below.end(), typed.begin(), typed.end());
                definition = FindCompound(below);
                if (definition != nullptr) {
                    // Taking over the full path keeps the same level for a third relative header.
                    typed = below;
                }
            }
            if (definition == nullptr) {
                definition = FindCompound(typed);
            }
            if (definition != nullptr) {
                // ReadHeader gives a compound header at least one mnemonic, so end() - 1 is valid.
                currentPath.assign(typed.begin(), typed.end() - 1);
            }
        }
        // A known header in a form it lacks, such as a query of a set-only command, is reported
        // like an unknown one.
        if (definition == nullptr || (header->query && !definition->queryable) ||
            (!header->query && !definition->settable)) {
            units.emplace_back(std::in_place_type<Error>, CommandError(ErrorCode::UndefinedHeader));
            return units;
        }

        const std::string_view parameters = Trim(unit.substr(headerEnd));
        // A query never requires a parameter, even where the setting does; it may still carry one,
        // which is handled further down.
        const bool wantsParameter = !header->query && definition->parameter != ParameterKind::None;
        if (parameters.empty()) {
            if (wantsParameter) {
                units.emplace_back(std::in_place_type<Error>,
                                   CommandError(ErrorCode::MissingParameter));
                return units;
            }
            units.push_back(Command{definition->header, header->query, 0, false, {}, {}, {}, {}});
            continue;
        }
        // Cannot be nullopt: the whole line had its strings closed, it was split outside them, and
        // ReadHeader refuses quotes in the header, so the quotes in the parameters are balanced.
        const auto list = SplitOutsideStrings(parameters, ',');
        bool stop = false;
        if (wantsParameter && (definition->parameter == ParameterKind::LevelList ||
                               definition->parameter == ParameterKind::TimeList)) {
            units.push_back(ListParameter(*definition, *list, &stop));
            if (stop) {
                return units;
            }
            continue;
        }
        if (wantsParameter && definition->parameter == ParameterKind::StringList) {
            units.push_back(StringListParameter(*definition, *list, &stop));
            if (stop) {
                return units;
            }
            continue;
        }
        // Lets a query such as "ATT? MAX" be answered from the table alone; the finished text
        // travels in the command.
        if (header->query && list->size() == 1) {
            if (std::optional<std::string> answer = NamedValueAnswer(*definition, parameters)) {
                Command command{definition->header, true, 0, false, {}, {}, {}, {}};
                command.answer = std::move(answer);
                units.push_back(std::move(command));
                continue;
            }
        }
        if (!wantsParameter || list->size() > 1) {
            // A leading comma, as in ",5", is malformed, while "1,2" for a single-valued command
            // is one parameter too many.
            const bool empty = list->size() > 1 && Trim(list->front()).empty();
            units.emplace_back(
                std::in_place_type<Error>,
                CommandError(empty ? ErrorCode::SyntaxError : ErrorCode::ParameterNotAllowed));
            return units;
        }
        // The unit is added before stop is looked at, so the error that ends the line is itself in
        // the result.
        units.push_back(ScalarParameter(*definition, definition->parameter, parameters, &stop));
        if (stop) {
            return units;
        }
    }
    return units;
}

}  // namespace scpi
