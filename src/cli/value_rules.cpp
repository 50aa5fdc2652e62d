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
