// Whole numbers read from decimal numeric data, exactly, for ranges other than the level's.
#include <gtest/gtest.h>

#include "base/whole_number.h"

namespace {

using base::NumberCheck;

// Serves both tests below. The value is compared only when check is Whole; the other rows carry 0
// as a filler.
struct NumberCase {
    const char* text;
    int min;
    int max;
    NumberCheck check;
    int value;
};

class ParseWholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

// Both limits are inclusive, and the range is judged on the unrounded value before wholeness:
// within -10 to 10, -10.5 is OutOfRange while -9.5 is NotWhole.
TEST_P(ParseWholeNumberTest, ReadsTheValueOrSaysWhyNot) {
    const NumberCase& c = GetParam();
    // A detour through a double would fail here: 10.000000000000000000001 would become 10 and be
    // accepted. Exponents too long for an int are legal as well: 5E99999999999999999999 is
    // OutOfRange, but 0E99999999999999999999 is simply 0.
    const base::WholeNumber number = base::ParseWholeNumber(c.text, c.min, c.max);
    EXPECT_EQ(number.check, c.check) << c.text;
    if (c.check == NumberCheck::Whole) {
        EXPECT_EQ(number.value, c.value) << c.text;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, ParseWholeNumberTest, ::testing::Values(
    NumberCase{"-5", -10, 10, NumberCheck::Whole, -5},
    NumberCase{"-10", -10, 10, NumberCheck::Whole, -10},
    NumberCase{"-10.5", -10, 10, NumberCheck::OutOfRange, 0},
    NumberCase{"-9.5", -10, 10, NumberCheck::NotWhole, 0},
    NumberCase{"9.5", -10, 10, NumberCheck::NotWhole, 0},
    NumberCase{"10.000000000000000000001", -10, 10, NumberCheck::OutOfRange, 0},
    NumberCase{"0", 1, 8, NumberCheck::OutOfRange, 0},
    NumberCase{"0.5", 1, 8, NumberCheck::OutOfRange, 0},
    NumberCase{"999999999", 0, 999999999, NumberCheck::Whole, 999999999},
    NumberCase{"1000000000", 0, 999999999, NumberCheck::OutOfRange, 0},
    NumberCase{"0.000000000000000000000000000000000000000000001E45", 0, 30, NumberCheck::Whole, 1},
    NumberCase{"00000000000000000000000000000000000000000000000007", 0, 30, NumberCheck::Whole, 7},
    NumberCase{"5E99999999999999999999", 0, 30, NumberCheck::OutOfRange, 0},
    NumberCase{"0E99999999999999999999", 0, 30, NumberCheck::Whole, 0},
    NumberCase{"", 0, 30, NumberCheck::Malformed, 0},
    NumberCase{"+", 0, 30, NumberCheck::Malformed, 0},
    NumberCase{"1E+", 0, 30, NumberCheck::Malformed, 0},
    NumberCase{"1 ", 0, 30, NumberCheck::Malformed, 0},
    NumberCase{"--1", 0, 30, NumberCheck::Malformed, 0}));

// Rounded to the nearest whole number, halves away from zero, then checked against the range.
class ParseRoundedNumberTest : public ::testing::TestWithParam<NumberCase> {};

// Rounding comes first, so it can bring a value into the range: 0.5 becomes 1 and is accepted for
// 1 to 8, where ParseWholeNumber says OutOfRange. It can also push one out: 30.5 becomes 31 and
// misses 30.
TEST_P(ParseRoundedNumberTest, RoundsThenChecksTheRange) {
    const NumberCase& c = GetParam();
    const base::WholeNumber number = base::ParseRoundedNumber(c.text, c.min, c.max);
    EXPECT_EQ(number.check, c.check) << c.text;
    if (c.check == NumberCheck::Whole) {
        EXPECT_EQ(number.value, c.value) << c.text;
    }
}

// -0.5 goes to -1 and misses the lower limit 0, while -0.4 goes to 0. 12.49999999999999999999 has
// to give 12, though the nearest double is 12.5, which would give 13. 1E-400 is below the smallest
// double and still reads as 0.
INSTANTIATE_TEST_SUITE_P(Cases, ParseRoundedNumberTest, ::testing::Values(
    NumberCase{"12.4", 0, 30, NumberCheck::Whole, 12},
    NumberCase{"12.5", 0, 30, NumberCheck::Whole, 13},
    NumberCase{"12.49999999999999999999", 0, 30, NumberCheck::Whole, 12},
    NumberCase{"-2.5", -10, 10, NumberCheck::Whole, -3},
    NumberCase{"-0.4", 0, 30, NumberCheck::Whole, 0},
    NumberCase{"-0.5", 0, 30, NumberCheck::OutOfRange, 0},
    NumberCase{"30.4", 0, 30, NumberCheck::Whole, 30},
    NumberCase{"30.5", 0, 30, NumberCheck::OutOfRange, 0},
    NumberCase{"0.5", 1, 8, NumberCheck::Whole, 1},
    NumberCase{"0.049", 1, 8, NumberCheck::OutOfRange, 0},
    NumberCase{"1E-400", 0, 30, NumberCheck::Whole, 0},
    NumberCase{"9.5E-1", 0, 30, NumberCheck::Whole, 1},
    NumberCase{"999999999.5", 0, 999999999, NumberCheck::OutOfRange, 0},
    NumberCase{"1.5.", 0, 30, NumberCheck::Malformed, 0}));
// clang-format on

}  // namespace
