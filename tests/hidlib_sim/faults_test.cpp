// Each fault hits the calls it names, on its own device only, for as long as it is set.
#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "hidlib_sim/bench_fixture.h"

namespace {

// Four parameterized suites and one plain test drive the simulated HID library through its own
// calls, then check the outcome twice: by the returned status and by the counters and report log
// the bench keeps per device. Each test attaches its devices, sets the fault or length, counts the
// attenuators and only then opens by index, the index following the order of attachment. Expected
// results sit in the case tables, so one test body serves each kind of failure.
struct FaultCase {
    const char* name;
    hidsim::Faults faults;
    bool pathReadable;
    bool opens;
    // Compared for equality, so a faulty close or write must answer exactly 1, not just anything
    // but success.
    HidStatus closeStatus;
    HidStatus writeStatus;
};

// Each row departs from the None row in the one expectation its fault touches, which also pins
// down that a fault spills over to no other call.
const std::array<FaultCase, 5> kFaultCases = {{
    {"None", {}, true, true, kHidSuccess, kHidSuccess},
    {"UnreadablePath", FaultsOf({&hidsim::Faults::unreadablePath}), false, true, kHidSuccess,
     kHidSuccess},
    {"FailOpen", FaultsOf({&hidsim::Faults::failOpen}), true, false, kHidSuccess, kHidSuccess},
    {"FailClose", FaultsOf({&hidsim::Faults::failClose}), true, true, 1, kHidSuccess},
    {"FailWrite", FaultsOf({&hidsim::Faults::failWrite}), true, true, kHidSuccess, 1},
}};

class FaultTest : public BenchTest, public ::testing::WithParamInterface<FaultCase> {};

// Three attenuators, the fault on the middle one: a full walk of count, read, open, write, close
// twice over (a fault lasts), the other two untouched.
TEST_P(FaultTest, HitsItsDeviceOnlyAndLasts) {
    const FaultCase& c = GetParam();
    const std::array<hidsim::DeviceId, 3> ids = {
        hidsim::Attach("sim://a", 3), hidsim::Attach("sim://b", 3), hidsim::Attach("sim://c", 3)};
    const std::array<const char*, 3> paths = {"sim://a", "sim://b", "sim://c"};
    // The None row passes empty faults through the same call and so serves as the control.
    ASSERT_TRUE(hidsim::SetFaults(ids[1], c.faults));
    const std::uint8_t level[3] = {3, 0, 12};

    // Nothing is set again between the rounds, so a fault that wore off after its first hit would
    // fail the second.
    for (int round = 0; round < 2; ++round) {
        // Neither an unreadable path nor a failing open hides a device from the count: it stays 3
        // in all five cases.
        ASSERT_EQ(CountAttenuators(), 3u);
        for (std::uint32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", index " << i);
            const bool faulty = i == 1;
            // The || binds tighter than the ?:, so "<failed>" is expected only where i is 1 and
            // the case makes the path unreadable.
            EXPECT_EQ(HidStringAt(i), !faulty || c.pathReadable ? paths[i] : "<failed>");
            // The fault is on the path alone; the product string of the same device stays
            // readable.
            EXPECT_EQ(HidStringAt(i, kProductString), "Simulated step attenuator");

            DeviceHandle handle = OpenAt(i);
            if (faulty && !c.opens) {
                EXPECT_EQ(handle, nullptr);
                // The count spans all devices. Index 0 was closed in the pass before, so 0 here
                // means the refused open left nothing behind.
                EXPECT_EQ(hidsim::LiveHandles(), 0u);
                continue;
            }
            ASSERT_NE(handle, nullptr);
            EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(handle, level, sizeof level),
                      faulty ? c.writeStatus : kHidSuccess);
            EXPECT_EQ(HidDevice_Close(handle), faulty ? c.closeStatus : kHidSuccess);
            // A close frees the handle whatever it reports.
            EXPECT_EQ(hidsim::LiveHandles(), 0u);
        }
    }

    // Index 1 is tried once a round, so there are 2 attempts whatever the fault; FailOpen turns
    // them into 0 opens and 0 closes.
    const auto faulty = hidsim::State(ids[1]);
    EXPECT_EQ(faulty->openAttempts, 2u);
    EXPECT_EQ(faulty->opens, c.opens ? 2u : 0u);
    // A close that reports failure still counts as a close: FailClose expects 2 as well.
    EXPECT_EQ(faulty->closes, c.opens ? 2u : 0u);
    EXPECT_EQ(faulty->openHandles, 0u);
    // No level is remembered unless a write got through. FailOpen never gets as far as writing and
    // FailWrite writes twice in vain, so both expect none.
    EXPECT_EQ(faulty->lastLevel.has_value(), c.opens && c.writeStatus == kHidSuccess);
    for (const hidsim::DeviceId other : {ids[0], ids[2]}) {
        const auto state = hidsim::State(other);
        EXPECT_EQ(state->opens, 2u);
        EXPECT_EQ(state->closes, 2u);
        EXPECT_EQ(state->lastLevel, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const auto& info) { return info.param.name; });

// Two faults set together both hit, and a single call with empty faults lifts both, since it
// replaces the whole set. The device is not counted again in between, so the change must take
// effect without a new enumeration.
TEST_F(BenchTest, ClearedFaultsStopHitting) {
    const hidsim::DeviceId id = hidsim::Attach("sim://a", 3);
    ASSERT_TRUE(hidsim::SetFaults(
        id, FaultsOf({&hidsim::Faults::unreadablePath, &hidsim::Faults::failOpen})));
    ASSERT_EQ(CountAttenuators(), 1u);
    EXPECT_EQ(HidStringAt(0), "<failed>");
    EXPECT_EQ(OpenAt(0), nullptr);

    ASSERT_TRUE(hidsim::SetFaults(id, {}));
    EXPECT_EQ(HidStringAt(0), "sim://a");
    DeviceHandle handle = OpenAt(0);
    EXPECT_NE(handle, nullptr);
    HidDevice_Close(handle);
    // Only one device is attached, so id + 1 names none, which SetFaults reports as false.
    EXPECT_FALSE(hidsim::SetFaults(id + 1, {}));
}

// Crosses what a failed open leaves in the handle, null or a sentinel, with the two ways to make
// it fail, which gives four cases.
struct FailedOpenCase {
    const char* name;
    hidsim::FailedOpenHandle kind;
    bool detachInstead;  // fail the open by unplugging the device rather than by the fault
};

class FailedOpenTest : public BenchTest, public ::testing::WithParamInterface<FailedOpenCase> {};

// Whatever a failed open leaves in the handle, every call refuses it harmlessly and nothing is
// left to free (the sanitizer build sees a leak or a bad free).
TEST_P(FailedOpenTest, LeavesAHandleNoCallAccepts) {
    const FailedOpenCase& c = GetParam();
    hidsim::SetFailedOpenHandle(c.kind);
    const hidsim::DeviceId good = hidsim::Attach("sim://good", 3);
    const hidsim::DeviceId bad = hidsim::Attach("sim://bad", 3);
    ASSERT_EQ(CountAttenuators(), 2u);
    if (c.detachInstead) {
        // Unplugged after the count of 2, so index 1 names a device that was listed but is gone by
        // the time it is opened.
        ASSERT_TRUE(hidsim::Detach(bad));
    } else {
        ASSERT_TRUE(hidsim::SetFaults(bad, FaultsOf({&hidsim::Faults::failOpen})));
    }

    DeviceHandle previous = OpenAt(0);
    ASSERT_NE(previous, nullptr);
    // Starts out as a live handle, so that the open below has something to overwrite.
    DeviceHandle handle = previous;
    EXPECT_NE(HidDevice_Open(&handle, 1, kAttenuatorVid, kAttenuatorPid, 0), kHidSuccess);
    // Had the failed open left the variable alone, the calls below would act on the good device
    // through its live handle.
    EXPECT_NE(handle, previous);
    EXPECT_EQ(handle == nullptr, c.kind == hidsim::FailedOpenHandle::Null);

    const std::uint8_t level[3] = {3, 0, 5};
    // Filled beforehand to show that a refused GetString writes nothing, not even a terminator.
    char buffer[kStringBufferLength] = "untouched";
    EXPECT_EQ(HidDevice_IsOpened(handle), FALSE);
    EXPECT_NE(HidDevice_GetString(handle, kPathString, buffer, sizeof buffer), kHidSuccess);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(handle), 0u);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, level, sizeof level), kHidSuccess);
    HidDevice_SetTimeouts(handle, 1, 2);
    EXPECT_EQ(hidsim::DeviceOf(handle), std::nullopt);
    EXPECT_NE(HidDevice_Close(handle), kHidSuccess);
    // The first refusal must change nothing, so the second close is refused just the same.
    EXPECT_NE(HidDevice_Close(handle), kHidSuccess);

    // None of the refused calls may have reached either device: the good handle is still the one
    // live handle, and the bad device shows no open, no report and no timeouts. The last is the
    // only check on SetTimeouts, whose call above is not tested for a result.
    EXPECT_EQ(hidsim::DeviceOf(previous), good);
    EXPECT_EQ(hidsim::LiveHandles(), 1u);
    EXPECT_EQ(hidsim::State(bad)->opens, 0u);
    EXPECT_EQ(hidsim::State(bad)->reportCount, 0u);
    EXPECT_FALSE(hidsim::State(bad)->timeouts.has_value());
    EXPECT_EQ(HidDevice_Close(previous), kHidSuccess);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedOpenTest,
    ::testing::Values(FailedOpenCase{"NullByFault", hidsim::FailedOpenHandle::Null, false},
                      FailedOpenCase{"SentinelByFault", hidsim::FailedOpenHandle::Sentinel, false},
                      FailedOpenCase{"NullByUnplug", hidsim::FailedOpenHandle::Null, true},
                      FailedOpenCase{"SentinelByUnplug", hidsim::FailedOpenHandle::Sentinel, true}),
    [](const auto& info) { return info.param.name; });

class ReportLengthTest : public BenchTest, public ::testing::WithParamInterface<std::uint16_t> {};

// Any length is answered as set, and only a write of exactly that many bytes is delivered.
TEST_P(ReportLengthTest, IsAnsweredAndEnforced) {
    const std::uint16_t length = GetParam();
    const hidsim::DeviceId id = hidsim::Attach("sim://a", 9);
    // Replaces the length of 9 given at attachment.
    ASSERT_TRUE(hidsim::SetOutputReportLength(id, length));
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle handle = OpenAt(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(handle), length);

    // One buffer serves the too long, the exact and the too short write. The extra byte keeps
    // report[0] valid at length 0, and the unsigned sum does not wrap in 16 bits.
    std::vector<std::uint8_t> report(length + 1u, 0x00);
    report[0] = 3;
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, report.data(), length + 1u), kHidSuccess);
    // At length 0 there is no shorter write to try: length - 1u would wrap to a huge count.
    if (length > 0) {
        EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(handle, report.data(), length), kHidSuccess);
        EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, report.data(), length - 1u),
                  kHidSuccess);
    }

    const auto reports = hidsim::Reports(id);
    // Length 3 logs writes of 4, 3 and 2 bytes, so 3 reports. At length 1 the short write has 0
    // bytes and is refused without a report, leaving 2; at length 0 only the long write was made.
    ASSERT_EQ(reports.size(), length > 1 ? 3u : length == 1 ? 2u : 1u);
    EXPECT_EQ(reports[0].outcome, hidsim::WriteOutcome::WrongLength);
    if (length > 0) {
        EXPECT_EQ(reports[1].outcome, hidsim::WriteOutcome::Delivered);
        EXPECT_EQ(reports[1].bytes.size(), length);
    }
    // The one query is the explicit call above; the writes check the length without counting as
    // queries.
    EXPECT_EQ(hidsim::State(id)->outputLengthQueries, 1u);
    HidDevice_Close(handle);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReportLengthTest,
                         ::testing::Values<std::uint16_t>(0, 1, 2, 3, 9, 65, 4096));

using Clock = std::chrono::steady_clock;

// The status and outcome are those of the held write; the write to the other device succeeds in
// both cases.
struct BlockCase {
    const char* name;
    bool unplugDuringBlock;
    HidStatus status;
    hidsim::WriteOutcome outcome;
};

class WriteBlockTest : public BenchTest, public ::testing::WithParamInterface<BlockCase> {};

// A write held by a stalled device, on a thread of its own: meanwhile the bench thread
// enumerates, opens, writes to another device and changes the world, none of it waiting for the
// stalled transfer; the held write then ends as its device is by then. The margins are wide:
// what is asserted is the order of events, not their speed.
TEST_P(WriteBlockTest, HoldsOnlyItsOwnWrite) {
    const BlockCase& c = GetParam();
    const hidsim::DeviceId stalled = hidsim::Attach("sim://stalled", 3);
    const hidsim::DeviceId other = hidsim::Attach("sim://other", 3);
    hidsim::Faults faults;
    faults.writeBlockMs = 2000;
    ASSERT_TRUE(hidsim::SetFaults(stalled, faults));
    ASSERT_EQ(CountAttenuators(), 2u);
    DeviceHandle held = OpenAt(0);
    ASSERT_NE(held, nullptr);

    const std::uint8_t level[3] = {3, 0, 7};
    // The writer thread sets heldStatus and heldEnd, and they are read only after join, which
    // orders the accesses without a lock.
    HidStatus heldStatus = kHidSuccess;
    Clock::time_point heldEnd;
    const Clock::time_point start = Clock::now();
    std::thread writer([&] {
        heldStatus = HidDevice_SetOutputReport_Interrupt(held, level, sizeof level);
        heldEnd = Clock::now();
    });

    ASSERT_EQ(CountAttenuators(), 2u);
    DeviceHandle free = OpenAt(1);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(free, level, sizeof level), kHidSuccess);
    EXPECT_EQ(hidsim::State(other)->lastLevel, 7);
    // The held report must not show up as a level before its block has ended.
    EXPECT_FALSE(hidsim::State(stalled)->lastLevel.has_value());
    const hidsim::DeviceId third = hidsim::Attach("sim://third", 3);
    if (c.unplugDuringBlock) {
        EXPECT_TRUE(hidsim::Detach(stalled));
    }
    // Taken before the join, so it covers the bench thread's own calls and not the wait for the
    // writer.
    const Clock::time_point benchDone = Clock::now();
    writer.join();

    // Half the block time: had one of those calls waited for the stalled transfer, this would come
    // to about 2000 ms.
    EXPECT_LT(benchDone - start, std::chrono::milliseconds(1000));
    EXPECT_GE(heldEnd - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(heldStatus, c.status);
    const auto reports = hidsim::Reports(stalled);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, c.outcome);
    // A report is stamped when its block ends, not when the write is called.
    EXPECT_GE(reports[0].time - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(hidsim::State(stalled)->lastLevel.has_value(), !c.unplugDuringBlock);
    EXPECT_NE(third, hidsim::kNoDevice);
    HidDevice_Close(held);
    HidDevice_Close(free);
}

INSTANTIATE_TEST_SUITE_P(Ends, WriteBlockTest,
                         ::testing::Values(BlockCase{"Delivered", false, kHidSuccess,
                                                     hidsim::WriteOutcome::Delivered},
                                           BlockCase{"UnpluggedMeanwhile", true, HidStatus{1},
                                                     hidsim::WriteOutcome::Unplugged}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
