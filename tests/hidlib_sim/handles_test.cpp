// Handles: what they refer to, what they keep across an unplug, and that no handle a caller
// still holds can hurt, the null one and those of a world already reset included.
#include <cstdint>

#include "hidlib_sim/bench_fixture.h"

namespace {

const std::uint8_t kLevel12[3] = {3, 0, 12};

TEST_F(BenchTest, HandlesReferToTheirDeviceAndCountOpensClosesAndTimeouts) {
    const hidsim::DeviceId a = hidsim::Attach("sim://a", 3);
    const hidsim::DeviceId b = hidsim::Attach("sim://b", 3);
    ASSERT_EQ(CountAttenuators(), 2u);
    DeviceHandle a1 = OpenAt(0);
    DeviceHandle a2 = OpenAt(0);
    DeviceHandle b1 = OpenAt(1);
    ASSERT_TRUE(a1 && a2 && b1);
    EXPECT_NE(a1, a2);
    EXPECT_EQ(hidsim::DeviceOf(a1), a);
    EXPECT_EQ(hidsim::DeviceOf(a2), a);
    EXPECT_EQ(hidsim::DeviceOf(b1), b);
    EXPECT_EQ(PathOf(b1), "sim://b");
    EXPECT_EQ(HidDevice_IsOpened(a2), TRUE);

    HidDevice_SetTimeouts(a1, 0, 1000);
    HidDevice_SetTimeouts(a2, 25, 50);
    EXPECT_EQ(hidsim::State(a)->timeouts, (hidsim::Timeouts{25, 50}));
    EXPECT_FALSE(hidsim::State(b)->timeouts.has_value());

    EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(a2, kLevel12, sizeof kLevel12), kHidSuccess);
    EXPECT_EQ(hidsim::State(a)->lastLevel, 12);
    EXPECT_FALSE(hidsim::State(b)->lastLevel.has_value());

    EXPECT_EQ(hidsim::State(a)->openHandles, 2u);
    EXPECT_EQ(HidDevice_Close(a1), kHidSuccess);
    EXPECT_EQ(HidDevice_Close(a2), kHidSuccess);
    EXPECT_EQ(hidsim::LiveHandles(), 1u);
    const auto state = hidsim::State(a);
    EXPECT_EQ(state->opens, 2u);
    EXPECT_EQ(state->closes, 2u);
    EXPECT_EQ(state->openHandles, 0u);
    EXPECT_EQ(HidDevice_Close(b1), kHidSuccess);
    EXPECT_EQ(hidsim::LiveHandles(), 0u);
}

// An unplug leaves the handle an open handle that remembers its path, but the device is gone
// for it for good: writes fail, also once the device is back, until it is opened anew.
TEST_F(BenchTest, AnUnpluggedDevicesHandleKeepsItsPathButCannotWrite) {
    const hidsim::DeviceId id = hidsim::Attach("sim://a", 3);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle old = OpenAt(0);
    ASSERT_NE(old, nullptr);

    ASSERT_TRUE(hidsim::Detach(id));
    EXPECT_EQ(HidDevice_IsOpened(old), TRUE);
    EXPECT_EQ(PathOf(old), "sim://a");
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(old, kLevel12, sizeof kLevel12), kHidSuccess);

    ASSERT_TRUE(hidsim::Reattach(id));
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(old, kLevel12, sizeof kLevel12), kHidSuccess);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle fresh = OpenAt(0);
    EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(fresh, kLevel12, sizeof kLevel12), kHidSuccess);

    const auto reports = hidsim::Reports(id);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].outcome, hidsim::WriteOutcome::Unplugged);
    EXPECT_EQ(reports[1].outcome, hidsim::WriteOutcome::Unplugged);
    EXPECT_EQ(reports[2].outcome, hidsim::WriteOutcome::Delivered);
    EXPECT_EQ(HidDevice_Close(old), kHidSuccess);
    EXPECT_EQ(HidDevice_Close(fresh), kHidSuccess);
}

// Handles of the world before a reset are no handles of the new one, even where the new world
// has a device of the same id and path; closing them frees them (the sanitizer build checks
// that nothing is used after it is freed and nothing leaks).
TEST_F(BenchTest, HandlesOfAResetWorldAreSafeAndDead) {
    hidsim::Attach("sim://a", 3);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle stale = OpenAt(0);
    DeviceHandle staleNeverClosed = OpenAt(0);
    ASSERT_TRUE(stale && staleNeverClosed);

    hidsim::Reset();
    const hidsim::DeviceId id = hidsim::Attach("sim://a", 3);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle current = OpenAt(0);
    ASSERT_NE(current, nullptr);

    char buffer[kStringBufferLength];
    EXPECT_EQ(HidDevice_IsOpened(stale), FALSE);
    EXPECT_NE(HidDevice_GetString(stale, kPathString, buffer, sizeof buffer), kHidSuccess);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(stale), 0u);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(stale, kLevel12, sizeof kLevel12), kHidSuccess);
    HidDevice_SetTimeouts(stale, 1, 2);
    EXPECT_EQ(hidsim::DeviceOf(stale), std::nullopt);
    EXPECT_NE(HidDevice_Close(stale), kHidSuccess);

    const auto state = hidsim::State(id);
    EXPECT_EQ(state->reportCount, 0u);
    EXPECT_EQ(state->outputLengthQueries, 0u);
    EXPECT_EQ(state->closes, 0u);
    EXPECT_FALSE(state->timeouts.has_value());
    EXPECT_EQ(hidsim::LiveHandles(), 1u);
    EXPECT_EQ(hidsim::DeviceOf(current), id);
    EXPECT_EQ(HidDevice_Close(current), kHidSuccess);
}

TEST_F(BenchTest, NullPointersAreRefusedEverywhere) {
    hidsim::Attach("sim://a", 3);
    ASSERT_EQ(CountAttenuators(), 1u);
    char buffer[kStringBufferLength];

    EXPECT_NE(HidDevice_Open(nullptr, 0, kAttenuatorVid, kAttenuatorPid, 0), kHidSuccess);
    EXPECT_EQ(HidDevice_IsOpened(nullptr), FALSE);
    EXPECT_NE(HidDevice_Close(nullptr), kHidSuccess);
    EXPECT_NE(HidDevice_GetString(nullptr, kPathString, buffer, sizeof buffer), kHidSuccess);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(nullptr), 0u);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(nullptr, kLevel12, sizeof kLevel12), kHidSuccess);
    HidDevice_SetTimeouts(nullptr, 1, 2);
    HidDevice_GetHidGuid(nullptr);

    DeviceHandle handle = OpenAt(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, nullptr, 3), kHidSuccess);
    EXPECT_EQ(hidsim::LiveHandles(), 1u);
    HidDevice_Close(handle);
}

}  // namespace

// A caller's use of a handle it has closed is counted, by every call that takes a handle; the
// null handle, open handles and what a failed open leaves are no such use.
TEST_F(BenchTest, CallsOnAClosedHandleAreCounted) {
    hidsim::Attach("sim://a", 3);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle open = OpenAt(0);
    DeviceHandle closed = OpenAt(0);
    ASSERT_EQ(HidDevice_Close(closed), kHidSuccess);
    hidsim::SetFailedOpenHandle(hidsim::FailedOpenHandle::Sentinel);
    DeviceHandle failed = nullptr;
    ASSERT_NE(HidDevice_Open(&failed, 5, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);

    char path[260];
    for (DeviceHandle handle : {open, static_cast<DeviceHandle>(nullptr), failed}) {
        HidDevice_IsOpened(handle);
        HidDevice_GetString(handle, kPathString, path, sizeof path);
    }
    EXPECT_EQ(hidsim::Calls().closedHandleCalls, 0u);

    HidDevice_SetTimeouts(closed, 0, 1000);
    HidDevice_IsOpened(closed);
    HidDevice_GetString(closed, kPathString, path, sizeof path);
    HidDevice_GetOutputReportBufferLength(closed);
    HidDevice_SetOutputReport_Interrupt(closed, kLevel12, sizeof kLevel12);
    EXPECT_NE(HidDevice_Close(closed), kHidSuccess);
    EXPECT_EQ(hidsim::Calls().closedHandleCalls, 6u);
    EXPECT_EQ(HidDevice_Close(open), kHidSuccess);
}
