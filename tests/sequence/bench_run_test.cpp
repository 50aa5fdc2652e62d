// A lockstep run through the real writers on the simulated bench, one attenuator stalling every
// transfer as a hung device does: the other one's steps keep their times, the stalled one's
// writes arrive late but complete and in order, and the summary says how late.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/attenuator_writer.h"
#include "device/device_selection.h"
#include "hidlib/sim/bench.h"
#include "sequence/clock.h"
#include "sequence/engine.h"
#include "sequence/sequence.h"
#include "sequence/writer_target.h"

namespace {

using namespace std::chrono_literals;

TEST(BenchRun, AStalledAttenuatorHoldsUpNothingElse) {
    hidsim::Reset();
    const hidsim::DeviceId steadyId = hidsim::Attach("sim://steady");
    const hidsim::DeviceId stalledId = hidsim::Attach("sim://stalled");
    hidsim::Faults stall;
    stall.writeBlockMs = 600;
    ASSERT_TRUE(hidsim::SetFaults(stalledId, stall));

    const auto attached = ListAttenuators();
    ASSERT_EQ(attached.size(), 2u);
    AttenuatorConnection steadyDevice, stalledDevice;
    ASSERT_EQ(steadyDevice.Open(attached[0]), AttenuatorConnection::OpenError::None);
    ASSERT_EQ(stalledDevice.Open(attached[1]), AttenuatorConnection::OpenError::None);
    std::vector<seq::WriteRecord> byColumn[2];
    {
        AttenuatorWriter steadyWriter(steadyDevice.Handle());
        AttenuatorWriter stalledWriter(stalledDevice.Handle());
        seq::WriterTarget steady(steadyWriter), stalled(stalledWriter);
        std::vector<seq::Target*> targets{&steady, &stalled};
        seq::SteadyClock clock;
        const auto ramp = seq::LinearRamp(10, 13, 1, 50ms);
        ASSERT_TRUE(ramp) << ramp.error;
        const auto result = seq::Run(seq::Lockstep(*ramp.value, 2), targets, clock, {});
        ASSERT_TRUE(result) << result.error;
        for (const auto& record : result.value->records) {
            byColumn[record.column].push_back(record);
        }
        ASSERT_EQ(byColumn[0].size(), 4u);
        ASSERT_EQ(byColumn[1].size(), 4u);
        // Every transfer of the stalled one takes the whole block: the fourth starts after
        // three of them, long after the ramp's 200 ms.
        EXPECT_GE(byColumn[1][3].start - byColumn[1][0].start, 1800ms);
        EXPECT_GE(result.value->summary.lateWrites, 3u);
        EXPECT_GE(result.value->summary.latenessMax, 1200ms);
        EXPECT_GE(result.value->summary.end, byColumn[1][3].end);
        EXPECT_EQ(result.value->summary.failures, 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
        // Generous against a busy machine, and far below the 600 ms block.
        EXPECT_LT(byColumn[0][k].start - byColumn[0][k].planned, 150ms) << k;
        EXPECT_TRUE(byColumn[1][k].ok) << k;
    }
    EXPECT_LT(byColumn[0][3].end, byColumn[1][1].start);

    for (const hidsim::DeviceId id : {steadyId, stalledId}) {
        const auto reports = hidsim::Reports(id);
        ASSERT_EQ(reports.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_TRUE(reports[k].delivered());
            EXPECT_EQ(reports[k].bytes[0], kLevelReportId);
            EXPECT_EQ(static_cast<std::size_t>(reports[k].bytes[2]), 10 + k) << "in order";
        }
    }
    hidsim::Reset();
}

// The real writers with the attached check the CLI gives them: once a write to the unplugged
// attenuator has failed, the next boundary finds it gone and the run ends there, the other one
// having had every step up to it and the at-end level.
TEST(BenchRun, AnUnpluggedAttenuatorEndsTheRun) {
    hidsim::Reset();
    const hidsim::DeviceId steadyId = hidsim::Attach("sim://steady");
    const hidsim::DeviceId goneId = hidsim::Attach("sim://gone");
    const auto attached = ListAttenuators();
    ASSERT_EQ(attached.size(), 2u);
    AttenuatorConnection steadyDevice, goneDevice;
    ASSERT_EQ(steadyDevice.Open(attached[0]), AttenuatorConnection::OpenError::None);
    ASSERT_EQ(goneDevice.Open(attached[1]), AttenuatorConnection::OpenError::None);
    const auto stillAttached = [](const std::string& path) {
        return [path] {
            return ChooseAttenuator(ListAttenuators(), {path, {}, {}}).error == ChoiceError::None;
        };
    };
    seq::Summary summary;
    {
        AttenuatorWriter steadyWriter(steadyDevice.Handle());
        AttenuatorWriter goneWriter(goneDevice.Handle());
        seq::WriterTarget steady(steadyWriter, stillAttached("sim://steady"));
        seq::WriterTarget gone(goneWriter, stillAttached("sim://gone"));
        std::vector<seq::Target*> targets{&steady, &gone};
        seq::RunOptions options;
        options.atEnd = 0;
        // On the engine's thread, the one that enumerates, as the CLI's run does.
        options.progress = [&](std::uint64_t, std::size_t step, const seq::Summary&) {
            if (step == 1) {
                hidsim::Detach(goneId);
            }
        };
        seq::SteadyClock clock;
        const auto ramp = seq::LinearRamp(10, 19, 1, 20ms);
        ASSERT_TRUE(ramp) << ramp.error;
        const auto result = seq::Run(seq::Lockstep(*ramp.value, 2), targets, clock, options);
        ASSERT_TRUE(result) << result.error;
        summary = result.value->summary;
    }
    EXPECT_EQ(summary.unplugged, std::vector<std::size_t>{1});
    // Step 1's write may have gone out before the unplugging; step 2's cannot have. Its failure
    // is seen after step 2 or, when it comes too late for that look, at step 3's boundary, where
    // the writers that take the steps ahead may already have written step 3.
    EXPECT_GE(summary.steps, 2u);
    EXPECT_LE(summary.steps, 4u);
    EXPECT_GE(summary.failures, 1u);
    const auto reports = hidsim::Reports(steadyId);
    ASSERT_EQ(reports.size(), summary.steps + 1);
    EXPECT_EQ(reports.back().bytes[2], 0) << "the at-end level";
    EXPECT_LE(hidsim::Reports(goneId).size(), summary.steps);
}

// A stop during a 10 ms ramp through the real writer, which holds the next five steps ahead of
// their times: none of them reaches the device, and the at-end level follows the last step
// written at the stop's boundary.
TEST(BenchRun, AStopWithdrawsTheStepsHandedOnAhead) {
    hidsim::Reset();
    const hidsim::DeviceId id = hidsim::Attach("sim://ahead");
    const auto attached = ListAttenuators();
    ASSERT_EQ(attached.size(), 1u);
    AttenuatorConnection device;
    ASSERT_EQ(device.Open(attached[0]), AttenuatorConnection::OpenError::None);
    std::atomic<bool> stop{false};
    seq::RunOptions options;
    options.stop = &stop;
    options.atEnd = 30;
    options.progress = [&](std::uint64_t, std::size_t step, const seq::Summary&) {
        if (step == 2) {
            stop = true;
        }
    };
    seq::Checked<seq::RunResult> result;
    {
        AttenuatorWriter writer(device.Handle());
        seq::WriterTarget target(writer);
        seq::Target* const targets[] = {&target};
        seq::SteadyClock clock;
        const auto ramp = seq::LinearRamp(0, 20, 1, 10ms);
        ASSERT_TRUE(ramp) << ramp.error;
        result = seq::Run(*ramp.value, targets, clock, options);
    }
    ASSERT_TRUE(result) << result.error;
    const seq::Summary& summary = result.value->summary;
    EXPECT_TRUE(summary.stopped);
    EXPECT_EQ(summary.steps, 3u);
    EXPECT_EQ(summary.writes, 4u);
    EXPECT_EQ(summary.failures, 0u);
    EXPECT_EQ(summary.plannedEnd - summary.begin, 30ms);
    // Generous against a busy machine: no more than the end of the at-end write.
    EXPECT_LT(summary.end - summary.plannedEnd, 200ms);
    std::vector<int> levels;
    for (const auto& report : hidsim::Reports(id)) {
        EXPECT_TRUE(report.delivered());
        levels.push_back(report.bytes[2]);
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 2, 30}));
    device.Close();
    hidsim::Reset();
}

// The real clock, telling when some thread begins a sleep of more than ten seconds.
class WatchedClock : public seq::Clock {
public:
    explicit WatchedClock(seq::StopRequest& stop) : m_clock(&stop) {}
    seq::TimePoint Now() override { return m_clock.Now(); }
    void SleepUntil(seq::TimePoint deadline) override {
        if (deadline - Now() > 10s && !m_longSleep.exchange(true)) {
            m_begun.set_value();
        }
        m_clock.SleepUntil(deadline);
    }
    void WaitForALongSleep() { m_begun.get_future().wait(); }

private:
    seq::SteadyClock m_clock;
    std::atomic<bool> m_longSleep{false};
    std::promise<void> m_begun;
};

struct WakeCase {
    const char* name;
    std::vector<int> levels;  // each held a minute, or a millisecond with the idle time
    seq::Repetition repetition;
    std::size_t steps;  // written before the stop
    bool inIdle;
};

void PrintTo(const WakeCase& c, std::ostream* os) {
    *os << c.name;
}

class StopWakes : public testing::TestWithParam<WakeCase> {};

// A stop requested while the engine and the writers sleep (a minute's dwell, or the idle time
// between runs) wakes them at once: the step ahead is withdrawn from both attenuators, the at-end
// level goes to both, and the summary says the wait was cut short.
TEST_P(StopWakes, TheRunAndItsWritersInTheMiddleOfAWait) {
    const WakeCase& c = GetParam();
    hidsim::Reset();
    const hidsim::DeviceId ids[] = {hidsim::Attach("sim://a"), hidsim::Attach("sim://b")};
    const auto attached = ListAttenuators();
    ASSERT_EQ(attached.size(), 2u);
    AttenuatorConnection devices[2];
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(devices[i].Open(attached[i]), AttenuatorConnection::OpenError::None);
    }
    seq::StopRequest stop;
    WatchedClock clock(stop);
    seq::RunOptions options;
    options.repetition = c.repetition;
    options.atEnd = 30;
    options.stop = &stop.Flag();
    const seq::Milliseconds dwell = c.inIdle ? 1ms : 60s;
    const auto hops =
        seq::HopList(c.levels, std::vector<seq::Milliseconds>(c.levels.size(), dwell));
    ASSERT_TRUE(hops) << hops.error;
    seq::Checked<seq::RunResult> result;
    {
        AttenuatorWriter writerA(devices[0].Handle()), writerB(devices[1].Handle());
        seq::WriterTarget a(writerA), b(writerB);
        seq::Target* const targets[] = {&a, &b};
        std::thread stopper([&] {
            clock.WaitForALongSleep();
            stop.Request();
        });
        result = seq::Run(seq::Lockstep(*hops.value, 2), targets, clock, options);
        stopper.join();
    }
    ASSERT_TRUE(result) << result.error;
    const seq::Summary& summary = result.value->summary;
    EXPECT_TRUE(summary.stopped);
    EXPECT_TRUE(summary.stoppedMidStep);
    EXPECT_EQ(summary.stoppedInIdle, c.inIdle);
    EXPECT_EQ(summary.steps, c.steps);
    EXPECT_LT(summary.stoppedAt, summary.plannedEnd);
    std::vector<int> expected(c.levels.begin(), c.levels.begin() + static_cast<long>(c.steps));
    expected.push_back(30);
    for (const hidsim::DeviceId id : ids) {
        std::vector<int> levels;
        for (const auto& report : hidsim::Reports(id)) {
            levels.push_back(report.bytes[2]);
        }
        EXPECT_EQ(levels, expected);
    }
    for (auto& device : devices) {
        device.Close();
    }
    hidsim::Reset();
}

const WakeCase kWakeCases[] = {
    {"InAStepsDwell", {5, 6, 7}, {}, 1, false},
    {"InTheLastStepsDwell", {5}, {}, 1, false},
    {"InTheIdleTimeBetweenRuns", {5}, {2u, seq::Milliseconds{60'000}}, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StopWakes, testing::ValuesIn(kWakeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
