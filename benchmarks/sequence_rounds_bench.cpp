// A sequence's step timing in rounds, so that the program can be told from the machine. Each
// round runs the bare loop, the engine and the bare loop again, in an order rotated from round to
// round; the bare loop is one thread per attenuator sleeping to the same absolute deadlines, the
// engine writes each step through one writer thread per attenuator to the simulated bench. A
// round's figures are the lateness p50, p99 and max of both (the bare loop's two runs pooled),
// the ratio of the engine's p99 to the bare loop's, and the control: the two bare runs' p99s
// against each other, which is what this machine's own noise makes of a ratio. The goal is met
// when the median over rounds of the engine's ratio is at most 1.5 and not above the median
// control, and the last step started within one dwell of its plan in every round. Rows of
// several attenuators run in lockstep and give the skew of each step, from the first write's
// start to the last's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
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

nanoseconds Rank(std::vector<nanoseconds> values, double q) {
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    const auto index = static_cast<std::size_t>(q * static_cast<double>(n) + 0.999999);
    return values[std::clamp<std::size_t>(index, 1, n) - 1];
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct BareRun {
    std::vector<nanoseconds> lateness;  ///< every wake-up's
    std::vector<nanoseconds> skew;      ///< each deadline's, first wake-up to last (two threads up)
};

// `threads` threads each waking at t0 + k * dwell.
BareRun BareLoop(std::size_t steps, std::chrono::milliseconds dwell, std::size_t threads) {
    seq::SteadyClock clock;
    const seq::TimePoint begin = clock.Now();
    std::vector<std::vector<nanoseconds>> each(threads);
    std::vector<std::thread> running;
    for (std::size_t t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            seq::SteadyClock own;
            each[t].reserve(steps);
            for (std::size_t k = 0; k < steps; ++k) {
                const seq::TimePoint deadline = begin + dwell * static_cast<long>(k);
                own.SleepUntil(deadline);
                each[t].push_back(std::max(nanoseconds{0}, own.Now() - deadline));
            }
        });
    }
    for (auto& thread : running) {
        thread.join();
    }
    BareRun run;
    for (const auto& one : each) {
        run.lateness.insert(run.lateness.end(), one.begin(), one.end());
    }
    if (threads > 1) {
        for (std::size_t k = 0; k < steps; ++k) {
            nanoseconds first = nanoseconds::max(), last = nanoseconds::min();
            for (const auto& one : each) {
                first = std::min(first, one[k]);
                last = std::max(last, one[k]);
            }
            run.skew.push_back(last - first);
        }
    }
    return run;
}

struct EngineRun {
    seq::Summary summary;
    nanoseconds last{0};
    bool complete = false;
};

EngineRun RunEngine(const seq::Sequence& sequence, std::size_t attenuators) {
    EngineRun run;
    std::vector<AttenuatorConnection> devices(attenuators);
    const auto attached = ListAttenuators();
    if (attached.size() != attenuators) {
        return run;
    }
    for (std::size_t i = 0; i < attenuators; ++i) {
        if (devices[i].Open(attached[i]) != AttenuatorConnection::OpenError::None) {
            return run;
        }
    }
    seq::Checked<seq::RunResult> result;
    {
        std::vector<std::unique_ptr<AttenuatorWriter>> writers;
        std::vector<std::unique_ptr<seq::WriterTarget>> targets;
        std::vector<seq::Target*> pointers;
        for (auto& device : devices) {
            writers.push_back(std::make_unique<AttenuatorWriter>(device.Handle()));
            targets.push_back(std::make_unique<seq::WriterTarget>(*writers.back()));
            pointers.push_back(targets.back().get());
        }
        seq::SteadyClock clock;
        seq::RunOptions options;
        options.keepRecords = true;
        result = seq::Run(sequence, pointers, clock, options);
    }
    for (auto& device : devices) {
        device.Close();
    }
    if (!result) {
        return run;
    }
    run.summary = result.value->summary;
    const std::size_t steps = sequence.steps.size();
    for (const auto& record : result.value->records) {
        if (record.step + 1 == steps) {
            run.last = std::max(run.last, record.start - record.planned);
        }
    }
    run.complete = run.summary.failures == 0 && run.summary.steps == steps &&
                   run.summary.writes == steps * attenuators;
    return run;
}

void RunRounds(benchmark::State& state, bool smoke) {
    const std::chrono::milliseconds dwell(state.range(0));
    const auto attenuators = static_cast<std::size_t>(state.range(1));
    const std::size_t rounds = smoke ? 1 : 7;
    // About two seconds of steps a run, whatever the dwell.
    const std::size_t steps = smoke ? 20 : static_cast<std::size_t>(2000 / dwell.count()) * 1;
    std::vector<int> levels(steps);
    for (std::size_t k = 0; k < steps; ++k) {
        levels[k] = static_cast<int>(k % static_cast<std::size_t>(kMaxLevel + 1));
    }
    const auto single = seq::HopList(levels, {dwell});
    if (!single) {
        state.SkipWithError(single.error.c_str());
        return;
    }
    const seq::Sequence sequence =
        attenuators > 1 ? seq::Lockstep(*single.value, attenuators) : *single.value;
    std::vector<double> ratios, controls, engineP50, engineP99, engineMax, bareP50, bareP99,
        bareMax, skewP50, skewP99, bareSkewP50, bareSkewP99;
    bool lastWithinDwell = true;
    for (auto _ : state) {
        for (std::size_t round = 0; round < rounds; ++round) {
            hidsim::Reset();
            for (std::size_t i = 0; i < attenuators; ++i) {
                hidsim::AttachAttenuator();
            }
            std::array<BareRun, 2> bare;
            EngineRun engine;
            // 0, 1: the two bare runs; 2: the engine. Rotated by one each round.
            const std::array<int, 3> order{0, 2, 1};
            std::size_t bareRuns = 0;
            for (std::size_t i = 0; i < order.size(); ++i) {
                const int which = order[(i + round) % order.size()];
                if (which == 2) {
                    engine = RunEngine(sequence, attenuators);
                } else {
                    bare[bareRuns++] = BareLoop(steps, dwell, attenuators);
                }
            }
            hidsim::Reset();
            if (!engine.complete) {
                state.SkipWithError("the engine's run did not write every step");
                return;
            }
            std::vector<nanoseconds> pooled = bare[0].lateness;
            pooled.insert(pooled.end(), bare[1].lateness.begin(), bare[1].lateness.end());
            const double p99 = Micros(engine.summary.latenessP99);
            const double bare99 = Micros(Rank(pooled, 0.99));
            const double a = Micros(Rank(bare[0].lateness, 0.99));
            const double b = Micros(Rank(bare[1].lateness, 0.99));
            engineP50.push_back(Micros(engine.summary.latenessP50));
            engineP99.push_back(p99);
            engineMax.push_back(Micros(engine.summary.latenessMax));
            bareP50.push_back(Micros(Rank(pooled, 0.50)));
            bareP99.push_back(bare99);
            bareMax.push_back(Micros(Rank(pooled, 1.0)));
            ratios.push_back(bare99 > 0 ? p99 / bare99 : 0);
            controls.push_back(std::min(a, b) > 0 ? std::max(a, b) / std::min(a, b) : 0);
            skewP50.push_back(Micros(engine.summary.skewP50));
            skewP99.push_back(Micros(engine.summary.skewP99));
            if (attenuators > 1) {
                std::vector<nanoseconds> skews = bare[0].skew;
                skews.insert(skews.end(), bare[1].skew.begin(), bare[1].skew.end());
                bareSkewP50.push_back(Micros(Rank(skews, 0.50)));
                bareSkewP99.push_back(Micros(Rank(skews, 0.99)));
            }
            lastWithinDwell = lastWithinDwell && engine.last <= dwell;
            const std::string r = "r" + std::to_string(round + 1) + "_";
            state.counters[r + "ratio"] = ratios.back();
            state.counters[r + "control"] = controls.back();
            state.counters[r + "p99_us"] = p99;
            state.counters[r + "bare_p99_us"] = bare99;
        }
    }
    state.counters["dwell_ms"] = static_cast<double>(dwell.count());
    state.counters["attenuators"] = static_cast<double>(attenuators);
    state.counters["rounds"] = static_cast<double>(rounds);
    state.counters["steps"] = static_cast<double>(steps);
    state.counters["p50_us"] = Median(engineP50);
    state.counters["p99_us"] = Median(engineP99);
    state.counters["max_us"] = Median(engineMax);
    state.counters["bare_p50_us"] = Median(bareP50);
    state.counters["bare_p99_us"] = Median(bareP99);
    state.counters["bare_max_us"] = Median(bareMax);
    state.counters["ratio"] = Median(ratios);
    state.counters["control"] = Median(controls);
    state.counters["skew_p50_us"] = Median(skewP50);
    state.counters["skew_p99_us"] = Median(skewP99);
    if (!bareSkewP99.empty()) {
        state.counters["bare_skew_p50_us"] = Median(bareSkewP50);
        state.counters["bare_skew_p99_us"] = Median(bareSkewP99);
    }
    state.counters["last_within_dwell"] = lastWithinDwell ? 1 : 0;
}

}  // namespace

void RegisterSequenceRoundsBenchmarks(bool smoke) {
    benchmark::RegisterBenchmark(kSequenceRounds,
                                 [smoke](benchmark::State& state) { RunRounds(state, smoke); })
        ->Args({1, 1})
        ->Args({10, 1})
        ->Args({1, 4})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
}
