#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "sequence/engine.h"
#include "sequence/fakes.h"

namespace {

using namespace seqtest;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A fixture of fake attenuators on one fake clock; times are read back in ms from t0.
class Engine : public testing::Test {
protected:
    FakeTarget& AddTarget() {
        m_targets.push_back(std::make_unique<FakeTarget>(clock));
        m_pointers.push_back(m_targets.back().get());
        return *m_targets.back();
    }

    seq::RunResult Run(const seq::Sequence& sequence, const seq::RunOptions& options) {
        t0 = clock.now;
        auto result = seq::Run(sequence, m_pointers, clock, options);
        EXPECT_TRUE(result) << result.error;
        return result ? *result.value : seq::RunResult{};
    }

    seq::RunResult Run(const seq::Sequence& sequence, seq::Repetition repetition = {}) {
        seq::RunOptions options;
        options.repetition = repetition;
        return Run(sequence, options);
    }

    double Ms(TimePoint t) const {
        return std::chrono::duration<double, std::milli>(t - t0).count();
    }

    // planned/start times of the records of one column, in ms from t0
    std::vector<double> Planned(const seq::RunResult& result, std::size_t column) const {
        std::vector<double> times;
        for (const auto& r : result.records) {
            if (r.column == column) {
                times.push_back(Ms(r.planned));
            }
        }
        return times;
    }
    std::vector<double> Started(const seq::RunResult& result, std::size_t column) const {
        std::vector<double> times;
        for (const auto& r : result.records) {
            if (r.column == column) {
                times.push_back(Ms(r.start));
            }
        }
        return times;
    }

    FakeClock clock;
    TimePoint t0;

private:
    std::vector<std::unique_ptr<FakeTarget>> m_targets;
    std::vector<seq::Target*> m_pointers;
};

TEST_F(Engine, WritesEachStepAtItsOffsetAndEndsAfterTheLastDwell) {
    FakeTarget& target = AddTarget();
    const auto result = Run(*seq::HopList({5, 10, 15}, {10ms, 20ms, 30ms}).value);
    EXPECT_EQ(target.levels, (std::vector<int>{5, 10, 15}));
    EXPECT_EQ(Planned(result, 0), (std::vector<double>{0, 10, 30}));
    EXPECT_EQ(Started(result, 0), (std::vector<double>{0, 10, 30}));
    EXPECT_EQ(Ms(result.summary.plannedEnd), 60);
    EXPECT_EQ(Ms(result.summary.end), 60);
    EXPECT_EQ(result.summary.steps, 3u);
    EXPECT_EQ(result.summary.writes, 3u);
    EXPECT_EQ(result.summary.lateSteps, 0u);
    EXPECT_EQ(result.summary.latenessMax, 0ns);
    EXPECT_EQ(result.summary.lockstepSteps, 0u);
}

// Every wake-up comes 0.4 ms late. Sleeping for each dwell in turn would add that up, 400 ms over
// 1000 steps; deadlines keep each step 0.4 ms behind its own time.
TEST_F(Engine, WakeUpErrorsDoNotAccumulate) {
    AddTarget();
    clock.oversleep = 400us;
    const auto result = Run(*seq::LinearRamp(0, 30, 1, 1ms).value, seq::Repetition{1000u, 0ms});
    ASSERT_EQ(result.records.size(), 31u * 1000u);
    const auto& last = result.records.back();
    EXPECT_EQ(Ms(last.planned), 30999);
    EXPECT_DOUBLE_EQ(Ms(last.start), 30999.4);
    EXPECT_EQ(result.summary.latenessMax, 400us);
    EXPECT_EQ(result.summary.latenessP50, 400us);
    EXPECT_EQ(result.summary.lateSteps, 0u);
    EXPECT_DOUBLE_EQ(Ms(result.summary.end), 31000.4);
}

struct AheadCase {
    const char* name;
    seq::Milliseconds idle;
    std::chrono::microseconds oversleep;
    std::vector<double> planned;  ///< of both attenuators' writes, ms from t0
    std::vector<double> atTime;   ///< when the engine woke for them
    double skewP50;               ///< ms between the two attenuators' starts of a step
    double skewMax;
};

class Ahead : public Engine, public testing::WithParamInterface<AheadCase> {};

// Every engine wake-up comes late, twice by more than a dwell. The attenuator written at each
// step's time inherits that; the one whose target waits for the time itself is written on the
// dot, across the run's end as well, with or without an idle time before the next run.
TEST_P(Ahead, ATargetWaitingForTheTimeItselfMissesTheEnginesWakeUpError) {
    const AheadCase& c = GetParam();
    FakeTarget& atTime = AddTarget();
    FakeTarget& ahead = AddTarget();
    ahead.ahead = true;
    clock.oversleep = c.oversleep;
    const auto result =
        Run(seq::Lockstep(*seq::HopList({3, 6, 9}, {10ms}).value, 2), seq::Repetition{2u, c.idle});
    EXPECT_EQ(atTime.levels, (std::vector<int>{3, 6, 9, 3, 6, 9}));
    EXPECT_EQ(ahead.levels, atTime.levels);
    EXPECT_EQ(Planned(result, 0), c.planned);
    EXPECT_EQ(Planned(result, 1), c.planned);
    EXPECT_EQ(Started(result, 0), c.atTime);
    EXPECT_EQ(Started(result, 1), c.planned);
    EXPECT_EQ(result.summary.steps, 6u);
    EXPECT_EQ(result.summary.writes, 12u);
    EXPECT_EQ(result.summary.latenessP50, 0us);
    EXPECT_EQ(result.summary.lockstepSteps, 6u);
    EXPECT_DOUBLE_EQ(Ms(t0 + result.summary.skewP50), c.skewP50);
    EXPECT_DOUBLE_EQ(Ms(t0 + result.summary.skewMax), c.skewMax);
    EXPECT_EQ(ahead.withdrawn, 0u);
}

// The first step is at t0, which the engine does not sleep for.
INSTANTIATE_TEST_SUITE_P(Engine, Ahead,
                         testing::Values(AheadCase{"RunsBackToBack",
                                                   0ms,
                                                   400us,
                                                   {0, 10, 20, 30, 40, 50},
                                                   {0, 10.4, 20.4, 30.4, 40.4, 50.4},
                                                   0.4,
                                                   0.4},
                                         AheadCase{"IdleBetweenRuns",
                                                   5ms,
                                                   400us,
                                                   {0, 10, 20, 35, 45, 55},
                                                   {0, 10.4, 20.4, 35.4, 45.4, 55.4},
                                                   0.4,
                                                   0.4},
                                         AheadCase{"EngineLaterThanADwell",
                                                   0ms,
                                                   12000us,
                                                   {0, 10, 20, 30, 40, 50},
                                                   {0, 22, 22, 42, 42, 62},
                                                   2,
                                                   12}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first write holds the engine's thread for 25 ms (as a synchronous transfer would): the
// steps at 10 and 20 ms come late and are written at once, the ones after keep their times.
TEST_F(Engine, LateStepsAreWrittenAtOnceAndCounted) {
    FakeTarget& target = AddTarget();
    target.blocking = true;
    target.slow[0] = 25ms;
    const auto result = Run(*seq::HopList({1, 2, 3, 4, 5}, {10ms}).value);
    EXPECT_EQ(target.levels, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Planned(result, 0), (std::vector<double>{0, 10, 20, 30, 40}));
    EXPECT_EQ(Started(result, 0), (std::vector<double>{0, 25, 25, 30, 40}));
    EXPECT_EQ(result.summary.lateSteps, 2u);
    EXPECT_EQ(result.summary.lateWrites, 2u);
    EXPECT_EQ(result.summary.latenessMax, 15ms);
    EXPECT_EQ(result.summary.latenessP99, 15ms);
    EXPECT_EQ(result.summary.latenessP50, 0ms);
    EXPECT_EQ(Ms(result.summary.end), 50);
}

// A target that takes every step ahead settles each one itself at its time: the engine comes
// half a millisecond later, away from the writer's wake-up, and its own lateness (here 2 ms,
// beyond the tolerance) makes no step late. The target's first write takes 25 ms: the two steps
// it then reaches late are the late ones, as for a target written at each step's time.
TEST_F(Engine, StepsTakenAheadAreLateOnlyWhenTheirTargetReachesThemLate) {
    FakeTarget& target = AddTarget();
    target.ahead = true;
    clock.oversleep = 2ms;
    auto result = Run(*seq::HopList({1, 2, 3, 4, 5}, {10ms}).value);
    EXPECT_EQ(Started(result, 0), (std::vector<double>{0, 10, 20, 30, 40}));
    EXPECT_EQ(result.summary.lateSteps, 0u);
    std::vector<double> engineWakes;
    for (std::size_t i = 0; i < 5; ++i) {
        engineWakes.push_back(Ms(clock.sleeps[i]));
    }
    EXPECT_EQ(engineWakes, (std::vector<double>{0.5, 10.5, 20.5, 30.5, 40.5}));

    clock.oversleep = 0ms;
    clock.sleeps.clear();
    target.levels.clear();
    target.slow[0] = 25ms;
    result = Run(*seq::HopList({1, 2, 3, 4, 5}, {10ms}).value);
    EXPECT_EQ(target.levels, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Started(result, 0), (std::vector<double>{0, 25, 25, 30, 40}));
    EXPECT_EQ(result.summary.lateSteps, 2u);
    EXPECT_EQ(result.summary.lateWrites, 2u);
}

TEST_F(Engine, RepeatsWithTheIdleTimeBetweenRuns) {
    FakeTarget& target = AddTarget();
    const auto result = Run(*seq::LinearRamp(0, 4, 2, 10ms).value, seq::Repetition{3u, 5ms});
    EXPECT_EQ(target.levels, (std::vector<int>{0, 2, 4, 0, 2, 4, 0, 2, 4}));
    EXPECT_EQ(Planned(result, 0), (std::vector<double>{0, 10, 20, 35, 45, 55, 70, 80, 90}));
    EXPECT_EQ(result.summary.runs, 3u);
    EXPECT_EQ(result.summary.steps, 9u);
    EXPECT_EQ(Ms(result.summary.end), 100);  // no idle time after the last run
}

TEST_F(Engine, BidirectionalRampWritesItsTurnOnce) {
    FakeTarget& target = AddTarget();
    Run(*seq::BidirectionalRamp({0, 6, 3, 10ms, 3, 10ms, 0ms}).value, seq::Repetition{2u, 0ms});
    EXPECT_EQ(target.levels, (std::vector<int>{0, 3, 6, 3, 0, 0, 3, 6, 3, 0}));
}

TEST_F(Engine, WritesTheAttenuatorsOfAStepInLockstep) {
    FakeTarget& a = AddTarget();
    FakeTarget& b = AddTarget();
    FakeTarget& c = AddTarget();
    const auto result = Run(seq::Lockstep(*seq::LinearRamp(10, 0, 5, 7ms).value, 3));
    for (const FakeTarget* target : {&a, &b, &c}) {
        EXPECT_EQ(target->levels, (std::vector<int>{10, 5, 0}));
    }
    for (std::size_t column = 0; column < 3; ++column) {
        EXPECT_EQ(Planned(result, column), (std::vector<double>{0, 7, 14}));
        EXPECT_EQ(Started(result, column), (std::vector<double>{0, 7, 14}));
    }
    EXPECT_EQ(result.summary.steps, 3u);
    EXPECT_EQ(result.summary.writes, 9u);
}

TEST_F(Engine, ABlankCellWritesNothingToItsAttenuator) {
    FakeTarget& a = AddTarget();
    FakeTarget& b = AddTarget();
    seq::Sequence sequence;
    sequence.columns = 2;
    sequence.steps = {{0ms, {1, 2}}, {5ms, {std::nullopt, 3}}, {9ms, {4, std::nullopt}}};
    sequence.duration = 10ms;
    const auto result = Run(sequence);
    EXPECT_EQ(a.levels, (std::vector<int>{1, 4}));
    EXPECT_EQ(b.levels, (std::vector<int>{2, 3}));
    EXPECT_EQ(Planned(result, 0), (std::vector<double>{0, 9}));
    EXPECT_EQ(result.summary.steps, 3u);
}

// Attenuator 1 stalls for 2 s on its second write. Attenuator 0's writes keep their times; 1's
// queue behind the stall, in order, and their lateness is reported.
TEST_F(Engine, AStalledAttenuatorHoldsUpOnlyItsOwnWrites) {
    FakeTarget& steady = AddTarget();
    FakeTarget& stalled = AddTarget();
    stalled.slow[1] = 2s;
    const auto result = Run(seq::Lockstep(*seq::LinearRamp(0, 9, 1, 100ms).value, 2));
    EXPECT_EQ(Started(result, 0), Planned(result, 0));
    EXPECT_EQ(stalled.levels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Started(result, 1),
              (std::vector<double>{0, 100, 2100, 2100, 2100, 2100, 2100, 2100, 2100, 2100}));
    EXPECT_EQ(result.summary.lateSteps, 0u);
    EXPECT_EQ(result.summary.lateWrites, 8u);
    EXPECT_EQ(result.summary.latenessMax, 1900ms);
    EXPECT_EQ(Ms(result.summary.end), 2100);
    (void)steady;
}

TEST_F(Engine, CountsFailedWrites) {
    FakeTarget& target = AddTarget();
    target.failing[1] = true;
    const auto result = Run(*seq::HopList({1, 2, 3}, {1ms}).value);
    EXPECT_EQ(result.summary.failures, 1u);
    ASSERT_EQ(result.records.size(), 3u);
    EXPECT_FALSE(result.records[1].ok);
    EXPECT_TRUE(result.records[2].ok);
}

TEST_F(Engine, WritesTheAtEndLevelToEveryAttenuatorAfterTheLastDwell) {
    FakeTarget& a = AddTarget();
    FakeTarget& b = AddTarget();
    seq::RunOptions options;
    options.atEnd = 30;
    const auto result = Run(seq::Lockstep(*seq::HopList({1, 2}, {10ms}).value, 2), options);
    EXPECT_EQ(a.levels, (std::vector<int>{1, 2, 30}));
    EXPECT_EQ(b.levels, (std::vector<int>{1, 2, 30}));
    ASSERT_EQ(result.records.size(), 6u);
    EXPECT_TRUE(result.records.back().atEnd);
    EXPECT_EQ(Ms(result.records.back().start), 20);
    EXPECT_EQ(result.summary.steps, 2u);
    EXPECT_EQ(result.summary.writes, 6u);
}

struct StopCase {
    const char* name;
    std::optional<unsigned> times;
    seq::Milliseconds idle;
    unsigned stopAfterRun;
    std::size_t stopAfterStep;
    std::vector<int> written;  ///< at-end level 0 last
    double stoppedAt;          ///< the boundary, ms from t0
    std::size_t withdrawn;     ///< of the writes taken ahead
};

class Stop : public Engine, public testing::WithParamInterface<std::tuple<StopCase, bool>> {};

// The stop is requested just after a step was handed on; the engine sleeps out that step's
// dwell and stops at the boundary after it, without writing the next step, also when its
// target took that step ahead.
TEST_P(Stop, TakesEffectAtTheNextStepBoundary) {
    const auto& [c, ahead] = GetParam();
    FakeTarget& target = AddTarget();
    target.ahead = ahead;
    std::atomic<bool> stop{false};
    seq::RunOptions options;
    options.repetition = {c.times, c.idle};
    options.lead = 25ms;
    options.atEnd = 0;
    options.stop = &stop;
    options.progress = [&](std::uint64_t run, std::size_t step, const seq::Summary&) {
        if (run == c.stopAfterRun && step == c.stopAfterStep) {
            stop = true;
        }
    };
    const auto result = Run(*seq::HopList({10, 20, 30}, {10ms}).value, options);
    EXPECT_EQ(target.levels, c.written);
    EXPECT_TRUE(result.summary.stopped);
    EXPECT_EQ(result.summary.writes, c.written.size());
    EXPECT_EQ(result.records.size(), c.written.size());
    EXPECT_EQ(target.withdrawn, ahead ? c.withdrawn : 0u);
    EXPECT_EQ(Ms(result.summary.plannedEnd), c.stoppedAt);
    EXPECT_EQ(Ms(clock.now), c.stoppedAt);
    EXPECT_EQ(Ms(result.records.back().start), c.stoppedAt);
    // A clock that sleeps out every dwell: the stop waited for the boundary, cutting nothing.
    EXPECT_FALSE(result.summary.stoppedMidStep);
    EXPECT_EQ(Ms(result.summary.stoppedAt), c.stoppedAt);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Stop,
    testing::Combine(
        testing::Values(
            StopCase{"WithinARun", 1u, 5ms, 0, 0, {10, 0}, 10, 2},
            StopCase{"AtTheEndOfARunBeforeTheIdleTime", 3u, 5ms, 0, 2, {10, 20, 30, 0}, 30, 0},
            StopCase{"AtTheEndOfARunWithoutIdleTime", 3u, 0ms, 0, 2, {10, 20, 30, 0}, 30, 2},
            StopCase{"RunningUntilStopped",
                     std::nullopt,
                     5ms,
                     2,
                     1,
                     {10, 20, 30, 10, 20, 30, 10, 20, 0},
                     90,
                     1}),
        testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Ahead" : "AtTime");
    });

// The stop comes on a target's thread while a step is being written, after the first
// attenuator's write and before the second one's: the step is written whole, and the stop takes
// effect at the next boundary for both.
TEST_F(Engine, AStopAmidAStepLeavesTheStepWhole) {
    FakeTarget& a = AddTarget();
    FakeTarget& b = AddTarget();
    a.ahead = b.ahead = true;
    std::atomic<bool> stop{false};
    seq::RunOptions options;
    options.stop = &stop;
    a.afterWrite = [&](std::size_t write) {
        if (write == 1) {
            stop = true;
        }
    };
    std::vector<std::pair<std::size_t, std::size_t>> logged;  // column, step
    options.record = [&](const seq::WriteRecord& record) {
        logged.emplace_back(record.column, record.step);
    };
    const auto result = Run(seq::Lockstep(*seq::HopList({1, 2, 3, 4}, {10ms}).value, 2), options);
    const std::vector<std::pair<std::size_t, std::size_t>> written{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    EXPECT_EQ(logged, written);
    EXPECT_EQ(a.levels, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.levels, (std::vector<int>{1, 2}));
    EXPECT_EQ(a.withdrawn + b.withdrawn, 4u);  // the last two steps, taken ahead
    EXPECT_TRUE(result.summary.stopped);
    EXPECT_EQ(result.summary.steps, 2u);
    EXPECT_EQ(result.summary.writes, 4u);
    EXPECT_EQ(Ms(result.summary.plannedEnd), 20);
}

// A target that knows, at a step's time, that a device of the step is gone withdraws the step,
// and with it every other attenuator's write of it, unless another target has written it already:
// then it writes it too. Either way the step goes to both attenuators or to neither.
class AllOrNone : public Engine, public testing::WithParamInterface<bool> {};

TEST_P(AllOrNone, ALockstepStepMetByAnUnpluggingGoesToBothOrNeither) {
    const bool knowsFirst = GetParam();
    FakeTarget& first = AddTarget();  // reaches each step's time first
    FakeTarget& second = AddTarget();
    first.ahead = second.ahead = true;
    (knowsFirst ? first : second).seesGoneFrom = 1;
    Run(seq::Lockstep(*seq::HopList({1, 2, 3}, {10ms}).value, 2));
    const std::vector<int> written = knowsFirst ? std::vector<int>{1} : std::vector<int>{1, 2, 3};
    EXPECT_EQ(first.levels, written);
    EXPECT_EQ(second.levels, written);
}

INSTANTIATE_TEST_SUITE_P(Engine, AllOrNone, testing::Bool(), [](const auto& info) {
    return info.param ? "KnownFirst" : "KnownAfterTheStepWasWritten";
});

struct UnplugCase {
    const char* name;
    std::size_t goneFrom;  ///< the unplugged attenuator's first write to fail
    unsigned times;
    std::vector<int> steady;  ///< at-end level 0 last
    std::vector<int> unplugged;
    double endedAt;  ///< the boundary, ms from t0
};

void PrintTo(const UnplugCase& c, std::ostream* os) {
    *os << c.name;
}

class Unplug : public Engine, public testing::WithParamInterface<UnplugCase> {};

// Attenuator 1 is unplugged: the write that meets it fails, and the run ends at the boundary
// after it instead of failing every write to the end; the other gets the at-end level.
TEST_P(Unplug, EndsTheRunAtTheNextStepBoundary) {
    const UnplugCase& c = GetParam();
    FakeTarget& steady = AddTarget();
    FakeTarget& unplugged = AddTarget();
    unplugged.goneFrom = c.goneFrom;
    seq::RunOptions options;
    options.repetition = {c.times, 5ms};
    options.atEnd = 0;
    const auto result = Run(seq::Lockstep(*seq::HopList({10, 20, 30}, {10ms}).value, 2), options);
    EXPECT_EQ(steady.levels, c.steady);
    EXPECT_EQ(unplugged.levels, c.unplugged);
    EXPECT_EQ(result.summary.unplugged, std::vector<std::size_t>{1});
    EXPECT_FALSE(result.summary.stopped);
    EXPECT_EQ(result.summary.failures, 1u);  // the write that met the unplugging
    EXPECT_EQ(Ms(result.summary.plannedEnd), c.endedAt);
    EXPECT_EQ(Ms(clock.now), c.endedAt);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, Unplug,
    testing::Values(UnplugCase{"WithinARun", 1, 1u, {10, 20, 0}, {10, 20}, 20},
                    UnplugCase{
                        "AtTheEndOfARunWithMoreToCome", 2, 3u, {10, 20, 30, 0}, {10, 20, 30}, 30},
                    // Nothing is left to stop; the at-end level goes to the other only.
                    UnplugCase{"OnTheLastStep", 2, 1u, {10, 20, 30, 0}, {10, 20, 30}, 30}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, RefusesWhatItCannotRunBeforeWritingAnything) {
    FakeTarget& target = AddTarget();
    const auto ramp = *seq::LinearRamp(0, 3, 1, 1ms).value;
    seq::RunOptions badEnd;
    badEnd.atEnd = 31;
    std::vector<seq::Target*> two{&target, &target};
    EXPECT_EQ(seq::Run(ramp, two, clock, {}).error,
              "The sequence sets 1 attenuators; 2 were given.");
    std::vector<seq::Target*> one{&target};
    EXPECT_EQ(seq::Run(ramp, one, clock, badEnd).error,
              "The level at the end is 31 dB; the attenuator takes 0 to 30 dB.");
    seq::RunOptions noRun;
    noRun.repetition.times = 0u;
    EXPECT_EQ(seq::Run(ramp, one, clock, noRun).error, "A sequence runs at least once.");
    EXPECT_TRUE(target.levels.empty());
}

}  // namespace

namespace {

// An attenuator on a thread of its own, as a writer thread is, whose transfers take real time.
class ThreadTarget : public seq::Target {
public:
    ThreadTarget() : m_thread([this] { Work(); }) {}
    ~ThreadTarget() override {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void Write(int, Done done) override {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(done));
        }
        m_wake.notify_one();
    }

    std::map<std::size_t, std::chrono::nanoseconds> stalls;  ///< write number -> its duration

private:
    void Work() {
        std::unique_lock lock(m_mutex);
        for (std::size_t n = 0;; ++n) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                return;
            }
            Done done = std::move(m_queue.front());
            m_queue.pop_front();
            const auto stall = stalls.count(n) ? stalls.at(n) : std::chrono::nanoseconds{0};
            lock.unlock();
            const auto start = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(stall);
            done({true, start, std::chrono::steady_clock::now()});
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Done> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

// On the real clock with threads: one attenuator's 2 s stall leaves the other's steps on time
// (well within a generous 150 ms of plan), while the stalled one's queued writes come late, in
// order, and are reported so.
TEST(EngineOnThreads, AStalledAttenuatorDoesNotHoldUpTheOther) {
    const std::thread::id caller = std::this_thread::get_id();
    ThreadTarget steady;
    ThreadTarget stalled;
    stalled.stalls[1] = 2s;
    std::vector<seq::Target*> targets{&steady, &stalled};
    seq::SteadyClock clock;
    seq::RunOptions options;
    // The log is written on the engine's thread (the caller's), never on a writer's, where a slow
    // file would hold up the writes.
    std::size_t logged = 0;
    std::size_t loggedElsewhere = 0;
    options.record = [&](const seq::WriteRecord&) {
        ++logged;
        if (std::this_thread::get_id() != caller) {
            ++loggedElsewhere;
        }
    };
    const auto result =
        seq::Run(seq::Lockstep(*seq::LinearRamp(0, 9, 1, 100ms).value, 2), targets, clock, options);
    ASSERT_TRUE(result) << result.error;
    EXPECT_EQ(logged, 20u);
    EXPECT_EQ(loggedElsewhere, 0u);
    std::vector<seq::WriteRecord> byColumn[2];
    for (const auto& record : result.value->records) {
        byColumn[record.column].push_back(record);
    }
    ASSERT_EQ(byColumn[0].size(), 10u);
    ASSERT_EQ(byColumn[1].size(), 10u);
    const TimePoint stallEnd = byColumn[1][1].end;
    EXPECT_GE(stallEnd - byColumn[1][1].start, 2s);
    for (std::size_t k = 0; k < 10; ++k) {
        EXPECT_EQ(byColumn[0][k].step, k);
        EXPECT_LT(byColumn[0][k].start - byColumn[0][k].planned, 150ms) << k;
        EXPECT_EQ(byColumn[1][k].step, k);
        if (k >= 2) {
            EXPECT_GE(byColumn[1][k].start, stallEnd) << k;
        }
    }
    // Every step of the steady one was written before the stall was over.
    EXPECT_LT(byColumn[0][9].start, stallEnd);
    // The stalled one's eight queued writes at least; a loaded machine may add some of its own.
    EXPECT_GE(result.value->summary.lateWrites, 8u);
    EXPECT_GE(result.value->summary.latenessMax, 1s);
    EXPECT_GE(result.value->summary.end, stallEnd);
}

}  // namespace
