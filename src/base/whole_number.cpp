#include "base/whole_number.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "base/ascii.h"

namespace base {

namespace {

// Any exponent beyond this moves every digit of a line-length mantissa out of the range or
// below the units, so saturating it changes no outcome.
constexpr long long kExponentLimit = 1'000'000;

// More integer digits than this exceed every range the caller may pass.
constexpr long long kMaxIntegerDigits = 9;

// Reads `text` exactly; with `round` a fraction takes the value to the nearest whole number,
// halves away from zero, before the range is checked.
WholeNumber Read(std::string_view text, int min, int max, bool round) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    while (i < n && IsAsciiDigit(text[i])) {
        digits += text[i++];
    }
    const long long integerDigits = static_cast<long long>(digits.size());
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsAsciiDigit(text[i])) {
            digits += text[i++];
        }
    }
    if (digits.empty()) {
        return {};
    }
    long long exponent = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        if (i >= n || !IsAsciiDigit(text[i])) {
            return {};
        }
        while (i < n && IsAsciiDigit(text[i])) {
            exponent = std::min(exponent * 10 + (text[i++] - '0'), kExponentLimit);
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (i != n) {
        return {};
    }

    // The value is 0.<digits> times ten to the power of `point`; leading and trailing zeros say
    // nothing once `point` is adjusted for them.
    long long point = integerDigits + exponent;
    const std::size_t firstNonZero = digits.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        return min <= 0 && 0 <= max ? WholeNumber{NumberCheck::Whole, 0}
                                    : WholeNumber{NumberCheck::OutOfRange, 0};
    }
    digits.erase(0, firstNonZero);
    point -= static_cast<long long>(firstNonZero);
    digits.erase(digits.find_last_not_of('0') + 1);

    if (point > kMaxIntegerDigits) {
        return {NumberCheck::OutOfRange, 0};
    }
    long long integerPart = 0;
    for (long long k = 0; k < point; ++k) {
        const std::size_t at = static_cast<std::size_t>(k);
        integerPart = integerPart * 10 + (at < digits.size() ? digits[at] - '0' : 0);
    }
    bool fractional = static_cast<long long>(digits.size()) > point;
    if (round && fractional) {
        // The first digit after the point decides: 5 or more is a half or beyond it, whatever
        // follows. Below the first fractional place (point < 0) the value is under a tenth.
        if (point >= 0 && digits[static_cast<std::size_t>(point)] >= '5') {
            ++integerPart;
        }
        fractional = false;
        if (integerPart == 0) {
            return min <= 0 && 0 <= max ? WholeNumber{NumberCheck::Whole, 0}
                                        : WholeNumber{NumberCheck::OutOfRange, 0};
        }
    }

    // With a fraction f (0 < f < 1) the value lies strictly between two whole numbers, so the
    // comparisons with the whole bounds reduce to ones on the integer part.
    bool outOfRange = false;
    if (!negative) {
        outOfRange = fractional ? (integerPart >= max || integerPart < min)
                                : (integerPart > max || integerPart < min);
    } else {
        outOfRange = fractional ? (integerPart >= -static_cast<long long>(min) ||
                                   integerPart < -static_cast<long long>(max))
                                : (-integerPart < min || -integerPart > max);
    }
    if (outOfRange) {
        return {NumberCheck::OutOfRange, 0};
    }
    if (fractional) {
        return {NumberCheck::NotWhole, 0};
    }
    return {NumberCheck::Whole, static_cast<int>(negative ? -integerPart : integerPart)};
}

}  // namespace

WholeNumber ParseWholeNumber(std::string_view text, int min, int max) {
    return Read(text, min, max, false);
}

WholeNumber ParseRoundedNumber(std::string_view text, int min, int max) {
    return Read(text, min, max, true);
}

}  // namespace base
