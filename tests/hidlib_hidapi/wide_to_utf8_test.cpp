// hidapi's wide device strings as the UTF-8 the library hands out.
#include "hidlib/hidapi/wide_to_utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Checks how wide strings become UTF-8, one code unit at a time. Each row lists numeric units,
// which Wide turns into a wstring for WideToUtf8, and the exact bytes expected. A last test covers
// the overload that takes a pointer, where null and empty must stay distinct.
struct ConversionCase {
    std::string name;
    std::vector<std::int64_t> units;  // wide code units, as wchar_t holds them
    std::string utf8;
};

std::wstring Wide(const std::vector<std::int64_t>& units) {
    std::wstring text;
    for (const std::int64_t unit : units) {
        // The cast keeps values such as 0x110000 and -1 only where wchar_t has 32 bits, as on
        // Linux; 16 bits would cut them.
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

// Rows sit on both sides of each change in length: 0x7F takes one byte and 0x80 two, 0x7FF two and
// 0x800 three, 0xFFFF three and 0x10000 four. Surrogates and values outside Unicode become U+FFFD,
// the bytes EF BF BD.
const std::vector<ConversionCase> kConversionCases = {
    {"Ascii", {'A', 't', 't', ' ', '3', '0'}, "Att 30"},
    {"LastOneByteForm", {0x7F}, "\x7F"},
    {"FirstTwoByteForm", {0x80}, "\xC2\x80"},
    {"MicroSign", {0xB5}, "\xC2\xB5"},
    {"LastTwoByteForm", {0x7FF}, "\xDF\xBF"},
    {"FirstThreeByteForm", {0x800}, "\xE0\xA0\x80"},
    {"EuroSign", {0x20AC}, "\xE2\x82\xAC"},
    {"LastThreeByteForm", {0xFFFF}, "\xEF\xBF\xBF"},
    {"FirstFourByteForm", {0x10000}, "\xF0\x90\x80\x80"},
    {"LastScalarValue", {0x10FFFF}, "\xF4\x8F\xBF\xBF"},
    {"LoneSurrogateIsReplaced",
     {'a', 0xD800, 'b'},
     "a\xEF\xBF\xBD"
     "b"},
    {"LastSurrogateIsReplaced", {0xDFFF}, "\xEF\xBF\xBD"},
    {"BeyondUnicodeIsReplaced", {0x110000}, "\xEF\xBF\xBD"},
    {"NegativeUnitIsReplaced", {-1}, "\xEF\xBF\xBD"},
    {"Empty", {}, ""},
};

class WideToUtf8Test : public testing::TestWithParam<ConversionCase> {};

TEST_P(WideToUtf8Test, EncodesEachUnit) {
    EXPECT_EQ(WideToUtf8(Wide(GetParam().units)), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Strings, WideToUtf8Test, testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return info.param.name; });

TEST(WideToUtf8, AMissingStringStaysMissingAndAnEmptyOneStaysEmpty) {
    // The cast gives the null a pointer type and so selects the overload that returns an optional.
    EXPECT_FALSE(WideToUtf8(static_cast<const wchar_t*>(nullptr)).has_value());
    EXPECT_EQ(WideToUtf8(L""), std::optional<std::string>(""));
    // The expected literal is split because A is a hex digit and would otherwise be read as part
    // of the escape before it.
    EXPECT_EQ(WideToUtf8(L"\u00B5A"), std::optional<std::string>("\xC2\xB5"
                                                                 "A"));
}

}  // namespace
