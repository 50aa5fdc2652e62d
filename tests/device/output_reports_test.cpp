// The attenuator's three output reports as they reach a device: the bytes, the length, and the
// result the caller gets.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "device/output_reports.h"
#include "hidlib/sim/bench.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Write = std::function<bool(DeviceHandle)>;

// One attenuator on the bench, open.
class OutputReportTest : public ::testing::Test {
protected:
    // The bench is reached through free functions and outlives a single test, so it is emptied
    // both before and after each one.
    void SetUp() override { hidsim::Reset(); }
    void TearDown() override {
        // The handle is still null in a test that never got as far as opening. Closing comes
        // before the reset, while the bench still has the device.
        if (m_handle != nullptr) {
            HidDevice_Close(m_handle);
        }
        hidsim::Reset();
    }

    // Puts one device with this report length on the bench and opens it. The count must be exactly
    // 1 first, so that index 0 can only mean the device just attached. Tests call this before they
    // use m_handle or m_device.
    void Plug(std::uint16_t outputReportLength) {
        m_device = hidsim::Attach("sim://attenuator", outputReportLength);
        ASSERT_EQ(HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid), 1u);
        ASSERT_EQ(HidDevice_Open(&m_handle, 0, kAttenuatorVid, kAttenuatorPid, 0), kHidSuccess);
    }

    std::vector<hidsim::Report> Received() const { return hidsim::Reports(m_device); }

    /// The bytes of the one report the device received.
    Bytes OnlyReport() const {
        const auto reports = Received();
        EXPECT_EQ(reports.size(), 1u);
        // EXPECT_EQ above does not end the function, so an empty list gets here too, and front()
        // on it would be undefined.
        return reports.empty() ? Bytes{} : reports.front().bytes;
    }

    hidsim::DeviceId m_device = hidsim::kNoDevice;
    DeviceHandle m_handle = nullptr;
};

// The protocol's rule, written out independently of the code under test.
Bytes StepPatternReport(int stepCount) {
    Bytes report = {0x01};
    // The pattern has eight bytes whatever the count: 3 gives 0x01, then three times 0x00, then
    // five times 0xFF.
    for (int i = 0; i < 8; ++i) {
        report.push_back(i < stepCount ? 0x00 : 0xFF);
    }
    return report;
}

// One call and the exact bytes it must produce. The size of expected also serves as the length of
// the format, from which the tests derive device lengths that fit, exceed or fall short.
struct ReportCase {
    const char* name;
    Write write;
    Bytes expected;
};

// The first byte tells the three commands apart, and each has a fixed length: nine bytes for
// steps, two for switching, three for a level.
const std::array<ReportCase, 8> kReportCases = {{
    {"OneStep",
     [](DeviceHandle h) { return WriteStepPattern(h, 1); },
     {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"ThreeSteps",
     [](DeviceHandle h) { return WriteStepPattern(h, 3); },
     {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"EightSteps",
     [](DeviceHandle h) { return WriteStepPattern(h, 8); },
     {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {"SwitchingOn", [](DeviceHandle h) { return WriteSwitching(h, true); }, {0x02, 0x01}},
    {"SwitchingOff", [](DeviceHandle h) { return WriteSwitching(h, false); }, {0x02, 0x00}},
    {"Level0", [](DeviceHandle h) { return WriteLevel(h, 0); }, {0x03, 0x00, 0x00}},
    {"Level12", [](DeviceHandle h) { return WriteLevel(h, 12); }, {0x03, 0x00, 0x0C}},
    {"Level30", [](DeviceHandle h) { return WriteLevel(h, 30); }, {0x03, 0x00, 0x1E}},
}};

class ReportBytesTest : public OutputReportTest,
                        public ::testing::WithParamInterface<ReportCase> {};

// A device whose report is exactly as long as the format gets exactly the format.
TEST_P(ReportBytesTest, ExactLengthDeviceGetsTheReport) {
    const ReportCase& c = GetParam();
    Plug(static_cast<std::uint16_t>(c.expected.size()));
    EXPECT_TRUE(c.write(m_handle));
    EXPECT_EQ(OnlyReport(), c.expected);
}

// A longer report carries the format at its start and zeros after it, to the last byte.
TEST_P(ReportBytesTest, LongerDeviceReportIsZeroPadded) {
    const ReportCase& c = GetParam();
    Plug(65);
    EXPECT_TRUE(c.write(m_handle));
    Bytes expected = c.expected;
    // Only the added bytes are zero: Level12 stays 0x03, 0x00, 0x0C and is followed by 62 zeros.
    expected.resize(65, 0x00);
    EXPECT_EQ(OnlyReport(), expected);
}

// The device gets nothing from a report too long for it, not a cut-off command.
TEST_P(ReportBytesTest, ShorterDeviceReportGetsNothing) {
    const ReportCase& c = GetParam();
    Plug(0);
    // Tries each length below the format's, including 0: a switching report is refused at 0 and 1,
    // a step pattern at 0 to 8.
    for (std::uint16_t length = 0; length < c.expected.size(); ++length) {
        SCOPED_TRACE(length);
        ASSERT_TRUE(hidsim::SetOutputReportLength(m_device, length));
        EXPECT_FALSE(c.write(m_handle));
    }
    // The bench also lists writes that failed, as the next test shows, so an empty list means that
    // no write was even attempted.
    EXPECT_TRUE(Received().empty());
}

// True exactly when the library's write succeeded.
TEST_P(ReportBytesTest, FailingWriteGivesFalse) {
    const ReportCase& c = GetParam();
    Plug(static_cast<std::uint16_t>(c.expected.size()));
    // Three causes of failure follow in turn on the same handle: a write fault, a device pulled
    // out, and a device plugged in again.
    hidsim::Faults faults;
    faults.failWrite = true;
    ASSERT_TRUE(hidsim::SetFaults(m_device, faults));
    EXPECT_FALSE(c.write(m_handle));
    // The fault is cleared first, so that the next failure can only come from the unplugging.
    ASSERT_TRUE(hidsim::SetFaults(m_device, {}));
    ASSERT_TRUE(hidsim::Detach(m_device));
    EXPECT_FALSE(c.write(m_handle));
    // Plugging the device back in does not revive a handle opened before: the third outcome is
    // still Unplugged.
    ASSERT_TRUE(hidsim::Reattach(m_device));
    EXPECT_FALSE(c.write(m_handle));

    const auto reports = Received();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].outcome, hidsim::WriteOutcome::WriteFault);
    EXPECT_EQ(reports[1].outcome, hidsim::WriteOutcome::Unplugged);
    EXPECT_EQ(reports[2].outcome, hidsim::WriteOutcome::Unplugged);
}

INSTANTIATE_TEST_SUITE_P(Reports, ReportBytesTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(OutputReportTest, EveryLevelIsSentHighByteFirst) {
    Plug(3);
    for (std::int32_t level = 0; level <= 30; ++level) {
        EXPECT_TRUE(WriteLevel(m_handle, level)) << level;
    }
    const auto reports = Received();
    ASSERT_EQ(reports.size(), 31u);
    // Reports are listed in the order of writing, so the index is the level sent. The high byte is
    // 0 throughout this range; bytes in the wrong order would put the level in the middle, as
    // 0x03, 0x1E, 0x00 for 30.
    for (std::size_t level = 0; level <= 30; ++level) {
        EXPECT_EQ(reports[level].bytes, (Bytes{0x03, 0x00, static_cast<std::uint8_t>(level)}))
            << level;
    }
    EXPECT_EQ(hidsim::State(m_device)->lastLevel, 30);
}

TEST_F(OutputReportTest, EveryStepCountIsSentAsItsPattern) {
    Plug(9);
    for (int steps = 1; steps <= 8; ++steps) {
        EXPECT_TRUE(WriteStepPattern(m_handle, steps)) << steps;
        // The bench reads the count back out of the pattern, a second check beside the bytes
        // compared below.
        EXPECT_EQ(hidsim::State(m_device)->lastStepCount, steps);
    }
    const auto reports = Received();
    ASSERT_EQ(reports.size(), 8u);
    for (int steps = 1; steps <= 8; ++steps) {
        EXPECT_EQ(reports[steps - 1].bytes, StepPatternReport(steps)) << steps;
    }
}

// The length is the device's own at the time of each write, never one remembered from before.
TEST_F(OutputReportTest, EveryWriteAsksForTheLengthAfresh) {
    Plug(9);
    EXPECT_TRUE(WriteLevel(m_handle, 5));
    ASSERT_TRUE(hidsim::SetOutputReportLength(m_device, 65));
    EXPECT_TRUE(WriteLevel(m_handle, 6));
    ASSERT_TRUE(hidsim::SetOutputReportLength(m_device, 3));
    EXPECT_TRUE(WriteLevel(m_handle, 7));
    // One byte short of the three a level needs, so this write is refused, although the same
    // handle has just worked.
    ASSERT_TRUE(hidsim::SetOutputReportLength(m_device, 2));
    EXPECT_FALSE(WriteLevel(m_handle, 8));

    // Four writes, four queries: the refused one asked as well. Only three of them left a report.
    EXPECT_EQ(hidsim::State(m_device)->outputLengthQueries, 4u);
    const auto reports = Received();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].bytes.size(), 9u);
    EXPECT_EQ(reports[1].bytes.size(), 65u);
    EXPECT_EQ(reports[2].bytes, (Bytes{0x03, 0x00, 0x07}));
    for (const auto& report : reports) {
        EXPECT_TRUE(report.delivered());
    }
}

// The device on the bench would have room for any of the reports, so only the null handle can be
// what stops them.
TEST_F(OutputReportTest, NullHandleWritesNothing) {
    Plug(65);
    EXPECT_FALSE(WriteLevel(nullptr, 12));
    EXPECT_FALSE(WriteStepPattern(nullptr, 3));
    EXPECT_FALSE(WriteSwitching(nullptr, true));
    EXPECT_TRUE(Received().empty());
}

}  // namespace
