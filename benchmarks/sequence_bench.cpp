// Step timing of a sequence as `dravix-cli-sim ramp` runs it: the real engine on the steady clock,
// writing each step through the attenuator's writer thread to the simulated bench, beside a bare
// loop of absolute-deadline sleeps on the same clock, which is what the operating system allows
// any program. Both take the same number of steps at the same dwell in the same run, the bare
// loop's in two halves around the engine's, so that they meet the same machine. The figures are
// the lateness of each write's start (the engine) or of each wake-up (the bare loop) against its
// deadline, and how far the last step and the end of the run fell from their plans: absolute
// deadlines keep those from growing with the number of steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "benchmarks/benchmarks.h"
#include "device/attenuator_writer.h"
#include "device/device_selection.h"
#include "device/output_reports.h"
#include "hidlib/sim/bench.h"
#include "sequence/clock.h"
#include "sequence/engine.h"
#include "sequence/sequence.h"
#include "sequence/writer_target.h"

namespace {

using std::chrono::nanoseconds;

double Micros(nanoseconds value) {
    return std::chrono::duration<double, std::micro>(value).count();
}

// Nearest rank, as the engine's summary takes it, so that both columns mean the same.
nanoseconds Rank(const std::vector<nanoseconds>& sorted, double q) {
    const auto n = sorted.size();
    const auto index = static_cast<std::size_t>(q * static_cast<double>(n) + 0.999999);
    return sorted[std::clamp<std::size_t>(index, 1, n) - 1];
}

struct BareFigures {
    nanoseconds p50{0}, p99{0}, max{0}, last{0};
    nanoseconds p99Before{0}, p99After{0};  ///< of each half alone
};

// `steps` wake-ups at t0 + k * dwell, the lateness of each one measured as soon as it is awake.
std::vector<nanoseconds> BareLoop(std::size_t steps, std::chrono::milliseconds dwell) {
    seq::SteadyClock clock;
    std::vector<nanoseconds> lateness;
    lateness.reserve(steps);
    const seq::TimePoint begin = clock.Now();
    for (std::size_t k = 0; k < steps; ++k) {
        const seq::TimePoint deadline = begin + dwell * static_cast<long>(k);
        clock.SleepUntil(deadline);
        lateness.push_back(std::max(nanoseconds{0}, clock.Now() - deadline));
    }
    return lateness;
}

// The two halves of the bare loop, one run just before the engine's and one just after, taken
// together: the tail of a wake-up moves with what else the machine does, and on a virtual
// machine even two loops side by side on two processors see tails several times apart, so a
// baseline measured on one side of the engine's run alone would compare the engine with
// another minute's machine.
BareFigures Pooled(std::vector<nanoseconds> before, std::vector<nanoseconds> after) {
    BareFigures figures;
    figures.last = after.back();
    std::vector<nanoseconds> all = before;
    all.insert(all.end(), after.begin(), after.end());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    std::sort(all.begin(), all.end());
    figures.p99Before = Rank(before, 0.99);
    figures.p99After = Rank(after, 0.99);
    figures.p50 = Rank(all, 0.50);
    figures.p99 = Rank(all, 0.99);
    figures.max = all.back();
    return figures;
}

void RunSequenceTiming(benchmark::State& state, bool smoke) {
    const std::size_t steps = smoke ? 50 : 10000;
    const std::chrono::milliseconds dwell(state.range(0));
    // A ramp over every level, again and again, so that each step changes the level.
    std::vector<int> levels(steps);
    for (std::size_t k = 0; k < steps; ++k) {
        levels[k] = static_cast<int>(k % static_cast<std::size_t>(kMaxLevel + 1));
    }
    const auto sequence = seq::HopList(levels, {dwell});
    if (!sequence) {
        state.SkipWithError(sequence.error.c_str());
        return;
    }
    for (auto _ : state) {
        hidsim::Reset();
        const hidsim::DeviceId id = hidsim::AttachAttenuator();
        const auto attached = ListAttenuators();
        AttenuatorConnection device;
        if (attached.size() != 1 ||
            device.Open(attached[0]) != AttenuatorConnection::OpenError::None) {
            state.SkipWithError("the bench's attenuator did not open");
            return;
        }

        std::vector<nanoseconds> bareBefore = BareLoop(steps / 2, dwell);

        seq::Checked<seq::RunResult> result;
        {
            AttenuatorWriter writer(device.Handle());
            seq::WriterTarget target(writer);
            seq::Target* const targets[] = {&target};
            seq::SteadyClock clock;
            seq::RunOptions options;
            result = seq::Run(*sequence.value, targets, clock, options);
        }
        device.Close();
        const BareFigures bare = Pooled(std::move(bareBefore), BareLoop(steps - steps / 2, dwell));
        if (!result) {
            state.SkipWithError(result.error.c_str());
            return;
        }
        const seq::Summary& summary = result.value->summary;
        const auto reports = hidsim::Reports(id);
        bool complete = summary.failures == 0 && summary.steps == steps && reports.size() == steps;
        for (std::size_t k = 0; complete && k < steps; ++k) {
            complete = reports[k].delivered() && reports[k].bytes.size() > 2 &&
                       reports[k].bytes[2] == static_cast<std::uint8_t>(levels[k]);
        }
        if (!complete) {
            state.SkipWithError("the bench did not receive every step's report in order");
            return;
        }
        nanoseconds last{0};
        for (const auto& record : result.value->records) {
            if (record.step + 1 == steps) {
                last = record.start - record.planned;
            }
        }
        hidsim::Reset();

        state.counters["dwell_ms"] = static_cast<double>(dwell.count());
        state.counters["steps"] = static_cast<double>(steps);
        state.counters["p50_us"] = Micros(summary.latenessP50);
        state.counters["p99_us"] = Micros(summary.latenessP99);
        state.counters["max_us"] = Micros(summary.latenessMax);
        state.counters["last_us"] = Micros(last);
        state.counters["end_us"] = Micros(summary.end - summary.plannedEnd);
        state.counters["late_writes"] = static_cast<double>(summary.lateWrites);
        state.counters["bare_p50_us"] = Micros(bare.p50);
        state.counters["bare_p99_us"] = Micros(bare.p99);
        state.counters["bare_max_us"] = Micros(bare.max);
        state.counters["bare_last_us"] = Micros(bare.last);
        state.counters["bare_p99_before_us"] = Micros(bare.p99Before);
        state.counters["bare_p99_after_us"] = Micros(bare.p99After);
    }
}

}  // namespace

void RegisterSequenceBenchmarks(bool smoke) {
    benchmark::RegisterBenchmark(
        kSequenceTiming, [smoke](benchmark::State& state) { RunSequenceTiming(state, smoke); })
        ->Arg(1)
        ->Arg(2)
        ->Arg(10)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
}
