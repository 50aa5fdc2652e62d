#include "cli/value_rules.h"

#include <string_view>

#include "base/ascii.h"
#include "base/display_text.h"
#include "base/whole_number.h"

namespace {

// The reader's own bound; no attached attenuator has an index anywhere near it.
inline constexpr int kMaxIndex = 999'999'999;

std::string_view Trimmed(const std::string& text) {
    constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return std::string_view(text).substr(first, last - first + 1);
}

std::string Quoted(const std::string& text) {
    // Appended piece by piece: GCC 12's -Wrestrict takes "\"" + temporary for an overlapping copy
    // in optimised Windows builds.
    std::string quoted = "\"";
    quoted += DisplayText(text);
    quoted += '"';
    return quoted;
}

}  // namespace

std::optional<int> ReadWholeNumber(const std::string& text, int minimum, int maximum,
                                   std::string* message) {
    const base::WholeNumber number = base::ParseWholeNumber(Trimmed(text), minimum, maximum);
    if (number.check != base::NumberCheck::Whole) {
        *message = Quoted(text) + " is not a whole number from " + std::to_string(minimum) +
                   " to " + std::to_string(maximum) + ".";
        return std::nullopt;
    }
    return number.value;
}

std::optional<int> ReadMilliseconds(const std::string& text, int minimum, int maximum,
                                    std::string* message) {
    std::string_view number = Trimmed(text);
    // The unit moves the decimal point: the exponent it adds keeps the reading exact.
    int shift = 0;
    const auto endsWith = [&number](std::string_view unit) {
        return number.size() > unit.size() &&
               base::EqualsIgnoringAsciiCase(number.substr(number.size() - unit.size()), unit);
    };
    if (endsWith("ms")) {
        number.remove_suffix(2);
    } else if (endsWith("us")) {
        number.remove_suffix(2);
        shift = -3;
    } else if (endsWith("s")) {
        number.remove_suffix(1);
        shift = 3;
    }
    while (!number.empty() && (number.back() == ' ' || number.back() == '\t')) {
        number.remove_suffix(1);
    }
    std::string scaled(number);
    if (shift != 0) {
        const std::size_t e = scaled.find_first_of("eE");
        long exponent = 0;
        bool readable = true;
        if (e != std::string::npos) {
            const base::WholeNumber given =
                base::ParseWholeNumber(std::string_view(scaled).substr(e + 1), -999, 999);
            readable = given.check == base::NumberCheck::Whole &&
                       scaled.find_first_not_of("+-0123456789", e + 1) == std::string::npos;
            exponent = given.value;
            scaled.resize(e);
        }
        // Appended rather than "E" + …: GCC 12 at -O3 sees a memcpy overlap that is not there in
        // the operator+ of a literal and a temporary (-Wrestrict), and warnings are errors.
        if (readable) {
            scaled.append(1, 'E').append(std::to_string(exponent + shift));
        } else {
            scaled.append(1, '?');
        }
    }
    const base::WholeNumber read = base::ParseWholeNumber(scaled, minimum, maximum);
    if (read.check == base::NumberCheck::Whole) {
        return read.value;
    }
    // A fraction of a millisecond is told apart from a time out of range, whatever its size.
    const base::WholeNumber anySize = base::ParseWholeNumber(scaled, -999'999'999, 999'999'999);
    if (read.check == base::NumberCheck::NotWhole || anySize.check == base::NumberCheck::NotWhole) {
        *message = Quoted(text) +
                   " is no whole number of milliseconds; the steps are timed to the millisecond.";
    } else {
        *message = Quoted(text) + " is not a time from " + std::to_string(minimum) + " to " +
                   std::to_string(maximum) +
                   " ms: a number of milliseconds, or one with its unit ms, s or us (500ms, 2s).";
    }
    return std::nullopt;
}

std::optional<bool> ReadOnOff(const std::string& text, std::string* message) {
    const std::string_view word = Trimmed(text);
    if (base::EqualsIgnoringAsciiCase(word, "on") || base::EqualsIgnoringAsciiCase(word, "off")) {
        return base::EqualsIgnoringAsciiCase(word, "on");
    }
    const base::WholeNumber number = base::ParseWholeNumber(word, 0, 1);
    if (number.check != base::NumberCheck::Whole) {
        *message = Quoted(text) + " is not on, off, 1 or 0.";
        return std::nullopt;
    }
    return number.value == 1;
}

std::optional<std::uint32_t> ReadIndex(const std::string& text, std::string* message) {
    const base::WholeNumber number = base::ParseWholeNumber(Trimmed(text), 0, kMaxIndex);
    if (number.check != base::NumberCheck::Whole) {
        *message = Quoted(text) + " is not an index of list: 0, 1, 2 and so on.";
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number.value);
}
