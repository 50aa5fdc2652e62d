/*
 * Checks the text form of a sequence in both directions: text is read into attenuator keys and
 * timed steps, bad text is refused with an exact message, and sequences are written out and read
 * again. Three tables of cases each feed one parameterised test, and a plain test at the end
 * covers what the writer refuses. Each table row carries its own input and expected result, so the
 * cases share no state and can run in any order. The reader is tried with dwell rows and with time
 * rows, while the writer is expected to give dwell rows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/profile.h"

namespace {

using namespace std::chrono_literals;
using Kind = seq::AttenuatorKey::Kind;
using StepLevels = std::vector<std::optional<int>>;

struct GoodCase {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* text;
    // In the order of the header's columns. An index key has its number in the last field, the
    // other kinds have their text in the middle one.
    std::vector<seq::AttenuatorKey> attenuators;
    // Each step has its start, counted from the beginning of the run, and one level per column; a
    // blank cell is nullopt, not level 0.
    std::vector<seq::Step> steps;
    long long duration;
};

class GoodProfiles : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodProfiles, GiveTheirAttenuatorsAndSteps) {
    const GoodCase& c = GetParam();
    const auto read = seq::ReadProfile(c.text);
    // Stops here on a refusal, since the lines below dereference the value.
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.value->attenuators, c.attenuators);
    EXPECT_EQ(read.value->sequence.columns, c.attenuators.size());
    EXPECT_EQ(read.value->sequence.steps, c.steps);
    EXPECT_EQ(read.value->sequence.duration.count(), c.duration);
    // A false result means no objection: what the reader accepts must also pass the sequence's own
    // check.
    EXPECT_FALSE(seq::CheckSequence(read.value->sequence));
}

// Dwell rows are summed into starts: 100, 250 and 1 ms give steps at 0, 100 and 350 ms and a run
// of 351 ms. Time rows are starts already, so 50, 60 and 1000 stay as they are and the last one is
// also the run's end. The byte order mark is a literal of its own because a hex escape takes in
// every hex digit after it, and the "d" of "dwell_ms" is one.
INSTANTIATE_TEST_SUITE_P(
    Profile, GoodProfiles,
    testing::Values(
        GoodCase{
            "DwellsWithEveryKeyCommentsBlankLinesAndBlankCells",
            "# bench A\n"
            "\n"
            "dwell_ms, path:/dev/hidraw3, serial:ABC 12,index:0\n"
            "  # warm-up\n"
            "100,12,0,30\n"
            "250 , , 5 ,\n"
            "\t\n"
            "1,1.2E1,+3,0\n",
            {{Kind::Path, "/dev/hidraw3", 0}, {Kind::Serial, "ABC 12", 0}, {Kind::Index, "", 0}},
            {{0ms, StepLevels{12, 0, 30}},
             {100ms, StepLevels{std::nullopt, 5, std::nullopt}},
             {350ms, StepLevels{12, 3, 0}}},
            351},
        GoodCase{"TimesWithCrLfEndTheRunAtTheLastRow",
                 "time_ms,index:2\r\n50,7\r\n60,8\r\n1000,\r\n",
                 {{Kind::Index, "", 2}},
                 {{50ms, StepLevels{7}}, {60ms, StepLevels{8}}, {1000ms, StepLevels{std::nullopt}}},
                 1000},
        GoodCase{"AnAliasBesideASerialOfTheSameSpelling",
                 "dwell_ms,alias:bench-a,serial:bench-a\n10,1,2\n",
                 {{Kind::Alias, "bench-a", 0}, {Kind::Serial, "bench-a", 0}},
                 {{0ms, StepLevels{1, 2}}},
                 10},
        GoodCase{"PathsKeepTheirColonsAndHashesAndTheLastLineNeedsNoEnd",
                 "dwell_ms,path:\\\\?\\hid#vid_20ce&pid_0023#7&1&0000#{4d1e55b2}\n5,9",
                 {{Kind::Path, "\\\\?\\hid#vid_20ce&pid_0023#7&1&0000#{4d1e55b2}", 0}},
                 {{0ms, StepLevels{9}}},
                 5},
        // Excel's "CSV UTF-8" and Notepad begin the file with a byte order mark.
        GoodCase{"AByteOrderMarkBeforeTheHeader",
                 "\xEF\xBB\xBF"
                 "dwell_ms,index:0\r\n10,4\r\n",
                 {{Kind::Index, "", 0}},
                 {{0ms, StepLevels{4}}},
                 10}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadCase {
    const char* name;
    const char* text;
    // The whole message, position included, so a change of wording in the reader must be made here
    // too.
    const char* error;
};

class BadProfiles : public testing::TestWithParam<BadCase> {};

TEST_P(BadProfiles, NameTheLineAndColumn) {
    const BadCase& c = GetParam();
    const auto read = seq::ReadProfile(c.text);
    EXPECT_FALSE(read);
    EXPECT_EQ(read.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Profile, BadProfiles,
    testing::Values(
        BadCase{"Empty", "",
                "line 1, column 1: there is no header row: dwell_ms or time_ms, "
                "then a column per attenuator."},
        BadCase{"OnlyComments", "# x\n\n# y\n",
                "line 3, column 1: there is no header row: dwell_ms or time_ms, then a column "
                "per attenuator."},
        BadCase{"NoTimeColumn", "# x\nlevel,index:0\n",
                "line 2, column 1: the first column is dwell_ms or time_ms, not \"level\"."},
        BadCase{"NoAttenuatorColumn", "dwell_ms\n10\n",
                "line 1, column 2: the header names no attenuator (path:, serial:, index: or "
                "alias:)."},
        BadCase{"UnknownKey", "dwell_ms,index:0,name:x\n",
                "line 1, column 3: \"name:x\" names no attenuator: write path:PATH, "
                "serial:SERIAL, index:N or alias:NAME."},
        BadCase{"AliasWithoutName", "dwell_ms,alias:\n",
                "line 1, column 2: \"alias:\" gives no alias."},
        BadCase{"KeyWithoutValue", "dwell_ms,serial:\n",
                "line 1, column 2: \"serial:\" gives no serial."},
        BadCase{"BadIndex", "dwell_ms,index:-1\n",
                "line 1, column 2: \"-1\" is not an attenuator index from 0 up."},
        BadCase{"SameAttenuatorTwice", "dwell_ms,index:1,path:/a,index:1.0\n",
                "line 1, column 4: \"index:1.0\" names the attenuator of column 2 again."},
        BadCase{"HeaderOnly", "\ndwell_ms,index:0\n# nothing\n",
                "line 2, column 1: the profile has a header but no rows of levels."},
        BadCase{"ShortRow", "dwell_ms,index:0,index:1\n10,1,2\n10,1\n",
                "line 3, column 3: the row ends after 2 of 3 columns."},
        BadCase{"LongRow", "dwell_ms,index:0\n10,1,2\n",
                "line 2, column 3: the row has more cells than the header's 2 columns."},
        BadCase{"LevelOutOfRange", "dwell_ms,index:0,index:1\n10,1,2\n10,1,31\n",
                "line 3, column 3: \"31\" is not a level from 0 to 30 dB."},
        BadCase{"LevelNotWhole", "dwell_ms,index:0\n10,2.5\n",
                "line 2, column 2: \"2.5\" is not a level from 0 to 30 dB."},
        BadCase{"DwellOfZero", "dwell_ms,index:0\n0,2\n",
                "line 2, column 1: \"0\" is not a dwell from 1 to 86400000 ms."},
        BadCase{"BlankDwell", "dwell_ms,index:0\n,2\n",
                "line 2, column 1: \"\" is not a dwell from 1 to 86400000 ms."},
        BadCase{"TimeNotIncreasing", "time_ms,index:0\n0,1\n20,2\n20,3\n",
                "line 4, column 1: the time 20 ms is not after the row before's 20 ms."},
        BadCase{"TimeRunOfNoLength", "time_ms,index:0\n0,1\n",
                "line 2, column 1: the last row's time is where the run ends, so it must be "
                "after 0 ms."},
        BadCase{"ControlCharactersShownEscaped", "dwell_ms,index:0\n1,\x1b[2J\n",
                "line 2, column 2: \"\\x1B[2J\" is not a level from 0 to 30 dB."},
        // Only the first line's mark is skipped; one anywhere else is shown for what it is.
        BadCase{"AByteOrderMarkAfterAComment",
                "# x\n\xEF\xBB\xBF"
                "dwell_ms,index:0\n",
                "line 2, column 1: the first column is dwell_ms or time_ms, not "
                "\"\\xEF\\xBB\\xBFdwell_ms\"."},
        BadCase{"ANoBreakSpaceShownEscaped",
                "dwell_ms,index:0\n1,\xC2\xA0"
                "3\n",
                "line 2, column 2: \"\\xC2\\xA0"
                "3\" is not a level from 0 to 30 dB."},
        BadCase{"SemicolonsGetTheCommaHint", "dwell_ms;index:0\n10;4\n",
                "line 1, column 1: the first column is dwell_ms or time_ms, not "
                "\"dwell_ms;index:0\". Cells are separated by commas, without quoting (a "
                "spreadsheet's \"CSV, comma delimited\")."},
        BadCase{"QuotesGetTheCommaHint", "dwell_ms,\"index:0\"\n10,4\n",
                "line 1, column 2: \"\"index:0\"\" names no attenuator: write path:PATH, "
                "serial:SERIAL, index:N or alias:NAME. Cells are separated by commas, without "
                "quoting (a spreadsheet's \"CSV, comma delimited\")."}),
    [](const auto& info) { return std::string(info.param.name); });

// What ProfileText writes, ReadProfile reads back as the same steps and attenuators.
struct WrittenCase {
    const char* name;
    // Built while the table is set up, before the test body runs, so a refused ramp or hop list
    // shows up only at the test's first assertion.
    seq::Checked<seq::Sequence> sequence;
    std::vector<seq::AttenuatorKey> attenuators;
    const char* text;
};

class WrittenProfiles : public testing::TestWithParam<WrittenCase> {};

TEST_P(WrittenProfiles, ReadBackAsTheSameSteps) {
    const WrittenCase& c = GetParam();
    ASSERT_TRUE(c.sequence) << c.sequence.error;
    const auto text = seq::ProfileText(*c.sequence.value, c.attenuators);
    ASSERT_TRUE(text) << text.error;
    // Comparing the exact text as well catches a change of format that the reader would still
    // accept.
    EXPECT_EQ(*text.value, c.text);
    const auto read = seq::ReadProfile(*text.value);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(read.value->attenuators, c.attenuators);
    EXPECT_EQ(read.value->sequence.steps, c.sequence.value->steps);
    // The text holds no duration of its own; it comes back as the sum of the dwells, so the last
    // row's dwell must reach to the end of the run.
    EXPECT_EQ(read.value->sequence.duration, c.sequence.value->duration);
}

// A dwell is the gap to the next step, or to the end for the last one: steps at 0 and 7 ms in a
// run of 9 ms are written as 7 and 2. The blank cell keeps its comma, as in "7,1,", because
// without it the row would have 2 of 3 columns and be refused.
INSTANTIATE_TEST_SUITE_P(
    Sequences, WrittenProfiles,
    testing::Values(WrittenCase{"Ramp",
                                seq::LinearRamp(0, 6, 3, 20ms),
                                {{Kind::Path, "/dev/hidraw3", 0}},
                                "dwell_ms,path:/dev/hidraw3\n20,0\n20,3\n20,6\n"},
                    WrittenCase{"HopList",
                                seq::HopList({12, 0, 30}, {5ms, 250ms, 5ms}),
                                {{Kind::Serial, "ABC123", 0}},
                                "dwell_ms,serial:ABC123\n5,12\n250,0\n5,30\n"},
                    WrittenCase{
                        "TwoColumnsWithABlankCell",
                        seq::Checked<seq::Sequence>{
                            seq::Sequence{2, {{0ms, {1, std::nullopt}}, {7ms, {2, 3}}}, 9ms}, {}},
                        {{Kind::Index, "", 0}, {Kind::Alias, "left", 0}},
                        "dwell_ms,index:0,alias:left\n7,1,\n2,2,3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain test beside the parameterised ones: those run under the "Sequences/" prefix, so the
// shared name does not clash.
TEST(WrittenProfiles, RefuseWhatACellCannotHoldAndWhatDoesNotStartAtZero) {
    const auto ramp = seq::LinearRamp(0, 1, 1, 1ms);
    ASSERT_TRUE(ramp);
    // A comma would split the cell and a line end would break the header row. Blanks at either end
    // are refused too, as the reader drops those around a cell.
    for (const char* text : {"a,b", "line\nend", " lead", "trail\t"}) {
        // Names the text in a failure message, since all four pass through the same assertion.
        SCOPED_TRACE(text);
        EXPECT_FALSE(seq::ProfileText(*ramp.value, {{Kind::Path, text, 0}}));
    }
    // The ramp has one column, and no key is given for it.
    EXPECT_FALSE(seq::ProfileText(*ramp.value, {}));
    // Dwell rows have no place for a wait before the first step: written as a dwell of 4 ms, this
    // step would read back at 0 ms in a run of 4 ms instead of at 5 ms in one of 9 ms.
    const seq::Sequence late{1, {{5ms, {1}}}, 9ms};
    EXPECT_EQ(seq::ProfileText(late, {{Kind::Index, "", 0}}).error,
              "the sequence does not start at 0 ms.");
}

}  // namespace
