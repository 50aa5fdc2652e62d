// What a device makes of the reports it receives, and the text a report log shows.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hidlib/sim/report_text.h"
#include "hidlib_sim/bench_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An empty optional is an expectation too: the matching last value must still be unset, so each
// row also checks that its report sets no other kind.
struct DecodeCase {
    const char* name;
    Bytes report;
    std::optional<std::uint16_t> level;
    std::optional<int> stepCount;
    std::optional<std::uint8_t> switching;
    // Separate from stepCount, because a pattern can be kept without yielding a count.
    bool pattern;
};

// A level comes from bytes 1 and 2, high byte first, so 0x01 0x02 gives 1 * 256 + 2 = 258, and
// later bytes are ignored. A step count is the number of 0x00 bytes ahead of a tail of 0xFF: three
// zeros and five 0xFF give 3, while eight 0xFF give 0, which is not the same as no count. A zero
// after an 0xFF leaves the count unset. The array size must match the rows, since a missing row
// would have a null name.
const std::array<DecodeCase, 10> kDecodeCases = {{
    {"Level12", {0x03, 0x00, 0x0C}, 12, {}, {}, false},
    {"LevelHighByteFirst", {0x03, 0x01, 0x02}, 0x0102, {}, {}, false},
    {"LevelInALongReport", {0x03, 0x00, 0x1E, 0x55, 0x55}, 30, {}, {}, false},
    {"ThreeSteps", {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 3, {}, true},
    {"EightSteps", {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, {}, 8, {}, true},
    {"NoSteps", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 0, {}, true},
    {"PatternOfNoCount", {0x01, 0x00, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, {}, {}, true},
    {"SwitchingByteAsSent", {0x02, 0x07}, {}, {}, 0x07, false},
    {"ShortPatternIsNoPattern", {0x01, 0x00, 0xFF}, {}, {}, {}, false},
    {"UnknownReportId", {0x04, 0x00, 0x0C}, {}, {}, {}, false},
}};

class DecodeTest : public BenchTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, DeliveredReportSetsTheLastState) {
    const DecodeCase& c = GetParam();
    const auto length = static_cast<std::uint16_t>(c.report.size());
    const hidsim::DeviceId id = hidsim::Attach("sim://a", length);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle handle = OpenAt(0);
    // Taken ahead of the write, so the recorded time cannot be earlier; an equal tick passes.
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(HidDevice_SetOutputReport_Interrupt(handle, c.report.data(), length), kHidSuccess);

    const auto state = hidsim::State(id);
    EXPECT_EQ(state->lastLevel, c.level);
    EXPECT_EQ(state->lastStepCount, c.stepCount);
    EXPECT_EQ(state->lastSwitching, c.switching);
    // Fatal on a mismatch, because the block below dereferences the pattern.
    ASSERT_EQ(state->lastStepPattern.has_value(), c.pattern);
    if (c.pattern) {
        // The id byte is not part of the pattern: a nine-byte report leaves eight bytes.
        EXPECT_EQ(Bytes(state->lastStepPattern->begin(), state->lastStepPattern->end()),
                  Bytes(c.report.begin() + 1, c.report.end()));
    }
    const auto reports = hidsim::Reports(id);
    // Holds for reports that decode to nothing as well, such as the unknown id.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].bytes, c.report);
    EXPECT_GE(reports[0].time, before);
    HidDevice_Close(handle);
}

INSTANTIATE_TEST_SUITE_P(Reports, DecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return info.param.name; });

// Each kind keeps its own last value; a failed write is in the record but changes nothing.
TEST_F(BenchTest, LastStatesAreKeptPerKindAndOnlyFromDeliveredWrites) {
    const hidsim::DeviceId id = hidsim::Attach("sim://a", 3);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle handle = OpenAt(0);
    const std::uint8_t level[3] = {0x03, 0x00, 0x0C};
    const std::uint8_t on[3] = {0x02, 0x01, 0x00};
    // If the failed write were decoded, the last level would become 30 instead of staying at 12.
    const std::uint8_t level30[3] = {0x03, 0x00, 0x1E};
    ASSERT_EQ(HidDevice_SetOutputReport_Interrupt(handle, level, 3), kHidSuccess);
    ASSERT_EQ(HidDevice_SetOutputReport_Interrupt(handle, on, 3), kHidSuccess);
    hidsim::SetFaults(id, FaultsOf({&hidsim::Faults::failWrite}));
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, level30, 3), kHidSuccess);

    const auto state = hidsim::State(id);
    EXPECT_EQ(state->lastLevel, 12);
    EXPECT_EQ(state->lastSwitching, 0x01);
    EXPECT_EQ(state->reportCount, 3u);
    const auto reports = hidsim::Reports(id);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_TRUE(reports[1].delivered());
    EXPECT_EQ(reports[2].outcome, hidsim::WriteOutcome::WriteFault);
    EXPECT_EQ(reports[2].bytes, Bytes(level30, level30 + 3));
    EXPECT_LE(reports[0].time, reports[1].time);
    EXPECT_LE(reports[1].time, reports[2].time);
    HidDevice_Close(handle);
}

TEST_F(BenchTest, KeepsTheLatestReportsUpToTheCapAndCountsEveryWrite) {
    const hidsim::DeviceId id = hidsim::Attach("sim://attenuator-1", 3);
    CountAttenuators();
    DeviceHandle handle = OpenAt(0);
    constexpr std::size_t kBeyond = 3;
    for (std::size_t i = 0; i < hidsim::kReportRecordCap + kBeyond; ++i) {
        // The loop index goes into the level bytes, high byte first, so a record tells which write
        // it came from: write 258 carries 0x01 0x02.
        const std::uint8_t level[3] = {0x03, static_cast<std::uint8_t>(i >> 8),
                                       static_cast<std::uint8_t>(i)};
        ASSERT_EQ(HidDevice_SetOutputReport_Interrupt(handle, level, 3), kHidSuccess);
    }
    // The running count is not limited by the cap, unlike the list of records.
    EXPECT_EQ(hidsim::State(id)->reportCount, hidsim::kReportRecordCap + kBeyond);
    const auto reports = hidsim::Reports(id);
    ASSERT_EQ(reports.size(), hidsim::kReportRecordCap);
    // The first three are forgotten; the rest are kept in order, the last write last.
    EXPECT_EQ(reports.front().bytes, (Bytes{0x03, 0x00, static_cast<std::uint8_t>(kBeyond)}));
    // Writes are numbered from 0, so the last number is one less than the number of writes.
    const std::size_t last = hidsim::kReportRecordCap + kBeyond - 1;
    EXPECT_EQ(reports.back().bytes,
              (Bytes{0x03, static_cast<std::uint8_t>(last >> 8), static_cast<std::uint8_t>(last)}));
    HidDevice_Close(handle);
}

// Bytes print as two upper-case digits with single spaces between them and none at the end, so an
// empty report gives empty text.
TEST(ReportText, HexBytesAndLogLine) {
    const Bytes report = {0x03, 0x00, 0x0C, 0xAF};
    EXPECT_EQ(hidsim::HexBytes(report), "03 00 0C AF");
    EXPECT_EQ(hidsim::HexBytes({}), "");
    EXPECT_EQ(hidsim::ReportLine("sim://attenuator-1", report), "sim://attenuator-1 03 00 0C AF");
}

}  // namespace
