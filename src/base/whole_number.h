// Decimal numeric program data (SCPI's NRf: 12, +12, 12.0, 1.2E1, .5) read as a whole number.
#pragma once

#include <string_view>

namespace base {

enum class NumberCheck {
    Whole,       ///< a whole number within the range; `value` holds it
    NotWhole,    ///< within the range but with a fraction, e.g. 12.5
    OutOfRange,  ///< below the minimum or above the maximum, whole or not
    Malformed,   ///< not decimal numeric data at all
};

struct WholeNumber {
    NumberCheck check = NumberCheck::Malformed;
    int value = 0;
};

/// Reads `text` exactly, digit by digit, so that no number of digits or size of exponent
/// overflows or rounds: 1.2E1 is 12, 29.9999999999999999999 is not whole, 1E400 is out of range.
/// `min` and `max` must lie within +-999,999,999.
WholeNumber ParseWholeNumber(std::string_view text, int min, int max);

/// As ParseWholeNumber, but a fraction is rounded to the nearest whole number, halves away from
/// zero (12.5 is 13, -0.5 is -1), and the range is checked on the rounded value: IEEE 488.2's
/// reading of decimal numeric data for a setting that takes whole values. Never NotWhole.
WholeNumber ParseRoundedNumber(std::string_view text, int min, int max);

}  // namespace base
