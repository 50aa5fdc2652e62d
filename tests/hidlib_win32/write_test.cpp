// Output reports: one overlapped write of the whole buffer, bounded by the set-report time-out,
// cancelled and waited for when it runs over, successful only when every byte went out.
#include <gtest/gtest.h>

#include <array>

#include "hidlib/win32/hidlib_win32.h"
#include "hidlib_win32/library_fixture.h"

namespace hidwin {
namespace {

// Report id 3 followed by the level, high byte first: 0x00 0x0C is 12. The buffer holds three
// bytes, so a count of 2 is a short write.
constexpr std::array<std::uint8_t, 3> kLevel12 = {0x03, 0x00, 0x0C};

class WriteFixture : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Fake().interfaces = {Attenuator(u"attenuator")};
        ASSERT_EQ(Count(), 1u);
        m_handle = Open(0);
        // A fatal assertion in SetUp keeps the test body from running, so the tests can use
        // m_handle without checking it.
        ASSERT_NE(m_handle, nullptr);
    }

    HidStatus Write() {
        return HidDevice_SetOutputReport_Interrupt(m_handle, kLevel12.data(), kLevel12.size());
    }

    DeviceHandle m_handle = nullptr;
};

struct WriteCase {
    const char* name;
    // In order: whether the write starts, its state after the timed wait, its state once
    // cancelled, and the byte count when it differs from the full length.
    WriteScript script;
    bool succeeds;
    bool cancelled;
};

class WriteOutcomeTest : public WriteFixture, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteOutcomeTest, StatusSaysWhetherEveryByteWentOut) {
    // The second value is the set-report time-out. The first is 0, so a wait that took the wrong
    // one would show up in waitTimeouts.
    HidDevice_SetTimeouts(m_handle, 0, 1000);
    Fake().nextWrite = GetParam().script;

    EXPECT_EQ(Write() == kHidSuccess, GetParam().succeeds);

    ASSERT_EQ(Fake().writes.size(), 1u);
    const FakeWrite& write = Fake().writes[0];
    EXPECT_EQ(write.bytes, std::vector<std::uint8_t>(kLevel12.begin(), kLevel12.end()));
    // One entry is expected in the cancelled cases too, so the wait that follows a cancel must not
    // be recorded as another timed one.
    EXPECT_EQ(write.waitTimeouts, std::vector<std::uint32_t>{1000});
    EXPECT_EQ(write.cancelled, GetParam().cancelled);
    EXPECT_TRUE(write.released);
}

constexpr WriteState kDone = WriteState::kCompleted;
constexpr WriteState kPending = WriteState::kPending;
constexpr WriteState kFailed = WriteState::kFailed;

// Cancelling does not decide the result: a write that still completes with all 3 bytes counts as a
// success, while one that ends with 1 byte fails.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, WriteOutcomeTest,
    ::testing::Values(WriteCase{"completes", {true, kDone, kFailed, {}}, true, false},
                      WriteCase{"completes_short", {true, kDone, kFailed, 2u}, false, false},
                      WriteCase{"fails", {true, kFailed, kFailed, {}}, false, false},
                      WriteCase{"times_out", {true, kPending, kFailed, {}}, false, true},
                      WriteCase{"ends_while_cancelled", {true, kPending, kDone, {}}, true, true},
                      WriteCase{
                          "ends_short_while_cancelled", {true, kPending, kDone, 1u}, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteFixture, AWriteThatCannotStartFails) {
    Fake().nextWrite.starts = false;
    EXPECT_NE(Write(), kHidSuccess);
    EXPECT_TRUE(Fake().writes.empty());
}

TEST_F(WriteFixture, TheWaitIsTheSetReportTimeoutLastSet) {
    ASSERT_EQ(Write(), kHidSuccess);
    // 5000 must not appear in the second wait; the 250 has to replace the default for later writes
    // on the same handle.
    HidDevice_SetTimeouts(m_handle, 5000, 250);
    ASSERT_EQ(Write(), kHidSuccess);

    ASSERT_EQ(Fake().writes.size(), 2u);
    EXPECT_EQ(Fake().writes[0].waitTimeouts, std::vector<std::uint32_t>{kDefaultSetReportTimeout});
    EXPECT_EQ(Fake().writes[1].waitTimeouts, std::vector<std::uint32_t>{250});
}

TEST_F(WriteFixture, NoBufferOrAnEmptyOneWritesNothing) {
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(m_handle, nullptr, 3), kHidSuccess);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(m_handle, kLevel12.data(), 0), kHidSuccess);
    EXPECT_TRUE(Fake().writes.empty());
}

}  // namespace
}  // namespace hidwin
