// JSON strings from a device's bytes: always valid JSON in UTF-8, and each byte that is not
// UTF-8 kept as its own escape.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "cli/json_text.h"

namespace {

struct JsonCase {
    const char* name;
    std::string bytes;
    std::string json;     // what is written
    std::string decoded;  // what a JSON reader reads back, in UTF-8
};

class JsonStringTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonStringTest, WritesAndReadsBack) {
    const JsonCase& c = GetParam();
    std::ostringstream out;
    WriteJsonString(out, c.bytes);
    EXPECT_EQ(out.str(), c.json);
    EXPECT_EQ(nlohmann::json::parse(out.str()).get<std::string>(), c.decoded);
}

const JsonCase kJsonCases[] = {
    {"Plain", "/dev/hidraw3", "\"/dev/hidraw3\"", "/dev/hidraw3"},
    {"QuoteAndBackslash", "a\"b\\c", R"("a\"b\\c")", "a\"b\\c"},
    {"ControlCharacters", "a\nb\t\x01\x1f", R"("a\nb\t\u0001\u001F")", "a\nb\t\x01\x1f"},
    {"Utf8StaysAsItIs", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8A",
     "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8A\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x8A"},
    {"InvalidByte",
     "a\xFF"
     "b",
     R"("a\uF7FFb")",
     "a\xEF\x9F\xBF"
     "b"},
    {"CutOffSequence", "\xE2\x82", R"("\uF7E2\uF782")", "\xEF\x9F\xA2\xEF\x9E\x82"},
    {"OverlongForm", "\xC0\x80", R"("\uF7C0\uF780")", "\xEF\x9F\x80\xEF\x9E\x80"},
    {"EncodedSurrogate", "\xED\xA0\x80", R"("\uF7ED\uF7A0\uF780")",
     "\xEF\x9F\xAD\xEF\x9E\xA0\xEF\x9E\x80"},
    {"EncodedEscapeCharacterIsEscapedByteByByte", "\xEF\x9C\x81", R"("\uF7EF\uF79C\uF781")",
     "\xEF\x9F\xAF\xEF\x9E\x9C\xEF\x9E\x81"},
};

INSTANTIATE_TEST_SUITE_P(Cases, JsonStringTest, ::testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
