#include "cli/value_rules.h"

#include <string_view>

#include "cli/terminal_text.h"
#include "scpi/scpi_number.h"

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

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view typed, std::string_view lower) {
    if (typed.size() != lower.size()) {
        return false;
    }
    for (std::size_t i = 0; i < typed.size(); ++i) {
        if (Lower(typed[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<int> ReadWholeNumber(const std::string& text, int minimum, int maximum,
                                   std::string* message) {
    const scpi::WholeNumber number = scpi::ParseWholeNumber(Trimmed(text), minimum, maximum);
    if (number.check != scpi::NumberCheck::Whole) {
        *message = Quoted(text) + " is not a whole number from " + std::to_string(minimum) +
                   " to " + std::to_string(maximum) + ".";
        return std::nullopt;
    }
    return number.value;
}

std::optional<bool> ReadOnOff(const std::string& text, std::string* message) {
    const std::string_view word = Trimmed(text);
    if (EqualsIgnoringCase(word, "on") || EqualsIgnoringCase(word, "off")) {
        return EqualsIgnoringCase(word, "on");
    }
    const scpi::WholeNumber number = scpi::ParseWholeNumber(word, 0, 1);
    if (number.check != scpi::NumberCheck::Whole) {
        *message = Quoted(text) + " is not on, off, 1 or 0.";
        return std::nullopt;
    }
    return number.value == 1;
}

std::optional<std::uint32_t> ReadIndex(const std::string& text, std::string* message) {
    const scpi::WholeNumber number = scpi::ParseWholeNumber(Trimmed(text), 0, kMaxIndex);
    if (number.check != scpi::NumberCheck::Whole) {
        *message = Quoted(text) + " is not an index of list: 0, 1, 2 and so on.";
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(number.value);
}
