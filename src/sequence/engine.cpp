#include "sequence/engine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace seq {

namespace {

using std::chrono::nanoseconds;

// A step's writes as they finish, kept by the ledger: the step is late when every write of it
// that was tried started late.
struct StepTally {
    /// Writes begun and not yet finished or dropped, and the engine's own hold while it may
    /// still hand writes of the step on.
    std::size_t left = 1;
    std::size_t tried = 0;
    bool onTime = false;
    TimePoint firstStart{TimePoint::max()};  ///< of the writes tried so far
    TimePoint lastStart{TimePoint::min()};
};

// What the targets' completions share with the engine's thread.
class Ledger {
public:
    Ledger(const RunOptions& options) : m_options(options) {}

    void Begin(StepTally* step) {
        std::lock_guard lock(m_mutex);
        ++m_pending;
        if (step != nullptr) {
            ++step->left;
        }
    }

    // A write begun that will never be tried, nor recorded: one its target did not take, or one
    // taken ahead whose step was stopped.
    void Drop(StepTally* step) {
        std::lock_guard lock(m_mutex);
        if (step != nullptr) {
            --step->left;
            Tally(*step);
        }
        if (--m_pending == 0) {
            m_idle.notify_all();
        }
    }

    void Finish(WriteRecord record, nanoseconds tolerance, StepTally* step) {
        std::lock_guard lock(m_mutex);
        const nanoseconds lateness = std::max(nanoseconds{0}, record.start - record.planned);
        m_lateness.push_back(lateness);
        ++m_summary.writes;
        m_summary.failures += record.ok ? 0 : 1;
        m_summary.lateWrites += lateness > tolerance ? 1 : 0;
        if (step != nullptr) {
            --step->left;
            ++step->tried;
            step->onTime = step->onTime || lateness <= tolerance;
            step->firstStart = std::min(step->firstStart, record.start);
            step->lastStart = std::max(step->lastStart, record.start);
            Tally(*step);
        }
        m_lastEnd = std::max(m_lastEnd, record.end);
        if (m_options.record) {
            m_toReport.push_back(record);
        }
        if (m_options.keepRecords) {
            m_records.push_back(record);
        }
        if (--m_pending == 0) {
            m_idle.notify_all();
        }
    }

    // The records finished since the last call go to RunOptions::record, on the engine's thread:
    // a slow log never holds up a writer.
    void Report() {
        if (!m_options.record) {
            return;
        }
        std::vector<WriteRecord> finished;
        {
            std::lock_guard lock(m_mutex);
            finished.swap(m_toReport);
        }
        for (const WriteRecord& record : finished) {
            m_options.record(record);
        }
    }

    // The write counts so far, beside what the engine's thread knows.
    Summary Snapshot(const Summary& engine) {
        std::lock_guard lock(m_mutex);
        Summary summary = engine;
        summary.writes = m_summary.writes;
        summary.failures = m_summary.failures;
        summary.lateWrites = m_summary.lateWrites;
        summary.lateSteps = m_summary.lateSteps;
        return summary;
    }

    RunResult WaitAndClose(const Summary& engine, TimePoint now) {
        {
            std::unique_lock lock(m_mutex);
            m_idle.wait(lock, [this] { return m_pending == 0; });
        }
        Report();
        std::unique_lock lock(m_mutex);
        RunResult result;
        result.summary = engine;
        result.summary.writes = m_summary.writes;
        result.summary.failures = m_summary.failures;
        result.summary.lateWrites = m_summary.lateWrites;
        result.summary.lateSteps = m_summary.lateSteps;
        result.summary.end = std::max(now, m_lastEnd);
        // Nearest rank: the smallest value that at least q of the sorted ones do not exceed.
        const auto rank = [](const std::vector<nanoseconds>& sorted, double q) {
            const auto n = sorted.size();
            const auto index = static_cast<std::size_t>(q * static_cast<double>(n) + 0.999999);
            return sorted[std::clamp<std::size_t>(index, 1, n) - 1];
        };
        std::sort(m_lateness.begin(), m_lateness.end());
        if (!m_lateness.empty()) {
            result.summary.latenessP50 = rank(m_lateness, 0.50);
            result.summary.latenessP99 = rank(m_lateness, 0.99);
            result.summary.latenessMax = m_lateness.back();
        }
        std::sort(m_skews.begin(), m_skews.end());
        result.summary.lockstepSteps = m_skews.size();
        if (!m_skews.empty()) {
            result.summary.skewP50 = rank(m_skews, 0.50);
            result.summary.skewP99 = rank(m_skews, 0.99);
            result.summary.skewMax = m_skews.back();
        }
        result.records = std::move(m_records);
        return result;
    }

    // The engine hands on no more writes of the step.
    void Release(StepTally& step) {
        std::lock_guard lock(m_mutex);
        --step.left;
        Tally(step);
    }

private:
    // Once the last write of a step has finished (its tally is the engine's until then).
    void Tally(const StepTally& step) {
        if (step.left == 0 && step.tried > 0 && !step.onTime) {
            ++m_summary.lateSteps;
        }
        if (step.left == 0 && step.tried > 1) {
            m_skews.push_back(step.lastStart - step.firstStart);
        }
    }

    const RunOptions& m_options;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_pending = 0;
    Summary m_summary;
    std::vector<nanoseconds> m_lateness;
    std::vector<nanoseconds> m_skews;  ///< of each step with writes to several attenuators
    std::vector<WriteRecord> m_records;
    std::vector<WriteRecord> m_toReport;
    TimePoint m_lastEnd{};
};

// A step's tally, held for the engine until this goes.
class TallyHold {
public:
    explicit TallyHold(Ledger& ledger)
        : m_ledger(&ledger), m_tally(std::make_shared<StepTally>()) {}
    TallyHold(TallyHold&& other) noexcept
        : m_ledger(std::exchange(other.m_ledger, nullptr)), m_tally(std::move(other.m_tally)) {}
    TallyHold& operator=(TallyHold&&) = delete;
    ~TallyHold() {
        if (m_ledger != nullptr) {
            m_ledger->Release(*m_tally);
        }
    }
    const std::shared_ptr<StepTally>& Tally() const { return m_tally; }

private:
    Ledger* m_ledger;
    std::shared_ptr<StepTally> m_tally;
};

// `step` is null for the at-end writes, which belong to no step.
Target::Done Recorder(Ledger& ledger, WriteRecord record, const RunOptions& options,
                      std::shared_ptr<StepTally> step) {
    return [&ledger, record, &options, step = std::move(step)](const WriteResult& result) mutable {
        if (result.withdrawn) {
            ledger.Drop(step.get());
            return;
        }
        record.ok = result.ok;
        record.start = result.start;
        record.end = result.end;
        if (options.written) {
            options.written(record);
        }
        ledger.Finish(record, options.tolerance, step.get());
    };
}

void Post(Target& target, Ledger& ledger, const WriteRecord& record, const RunOptions& options,
          const std::shared_ptr<StepTally>& step) {
    ledger.Begin(step.get());
    target.Write(record.level, Recorder(ledger, record, options, step));
}

// Whether a step is written, settled once: by the first of its targets to reach its time, by the
// engine at its time, or by the engine shutting it beforehand for a stop at the end of a run.
class StepGate {
public:
    // At the step's time: written unless a stop has been asked for, if nobody settled it before.
    bool Pass(const std::atomic<bool>* stop) {
        const State wanted =
            stop != nullptr && stop->load(std::memory_order_relaxed) ? State::Stopped : State::Go;
        State settled = State::Open;
        if (m_state.compare_exchange_strong(settled, wanted)) {
            settled = wanted;
        }
        return settled == State::Go;
    }

    // At a target's turn, before it waits for the step's time: false when the step is stopped.
    // A stop asked for already takes effect at the latest at this step's boundary (the target
    // got here after the boundary before, whose step went ahead), so it is settled now and the
    // target need not sleep until then to withdraw the write.
    bool Wanted(const std::atomic<bool>* stop) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return Pass(stop);
        }
        return m_state.load() != State::Stopped;
    }

    // Before the step's time: true when it is now stopped, false when a target reached it first
    // and wrote it.
    bool Shut() {
        State settled = State::Open;
        return m_state.compare_exchange_strong(settled, State::Stopped) ||
               settled == State::Stopped;
    }

private:
    enum class State { Open, Go, Stopped };
    std::atomic<State> m_state{State::Open};
};

// A step whose writes are handed on before its time: the targets that took them ahead.
struct Upcoming {
    explicit Upcoming(Ledger& ledger) : tally(ledger) {}
    std::shared_ptr<StepGate> gate = std::make_shared<StepGate>();
    std::vector<bool> ahead;
    TallyHold tally;
};

// The next step to hand on ahead.
struct Cursor {
    std::uint64_t run = 0;
    std::size_t step = 0;
};

Upcoming PostAhead(const Step& step, std::uint64_t run, std::size_t k, TimePoint planned,
                   std::span<Target* const> targets, Clock& clock, Ledger& ledger,
                   const RunOptions& options) {
    Upcoming upcoming(ledger);
    upcoming.ahead.assign(targets.size(), false);
    for (std::size_t column = 0; column < targets.size(); ++column) {
        if (!step.levels[column]) {
            continue;
        }
        WriteRecord record;
        record.run = run;
        record.step = k;
        record.column = column;
        record.level = *step.levels[column];
        record.planned = planned;
        ledger.Begin(upcoming.tally.Tally().get());
        const bool taken = targets[column]->WriteAhead(
            record.level, planned, clock,
            [gate = upcoming.gate, stop = options.stop](Target::Turn turn) {
                switch (turn) {
                    case Target::Turn::Before:
                        return gate->Wanted(stop);
                    case Target::Turn::DeviceGone:
                        return !gate->Shut();
                    case Target::Turn::TimeCome:
                        break;
                }
                return gate->Pass(stop);
            },
            Recorder(ledger, record, options, upcoming.tally.Tally()));
        if (!taken) {
            ledger.Drop(upcoming.tally.Tally().get());
        }
        upcoming.ahead[column] = taken;
    }
    return upcoming;
}

}  // namespace

Checked<RunResult> Run(const Sequence& sequence, std::span<Target* const> targets, Clock& clock,
                       const RunOptions& options) {
    if (auto problem = CheckSequence(sequence)) {
        return {std::nullopt, *problem};
    }
    if (auto problem = CheckRepetition(options.repetition)) {
        return {std::nullopt, *problem};
    }
    if (options.atEnd) {
        if (auto problem = CheckLevel(*options.atEnd, "The level at the end")) {
            return {std::nullopt, *problem};
        }
    }
    if (targets.size() != sequence.columns ||
        std::any_of(targets.begin(), targets.end(), [](Target* t) { return t == nullptr; })) {
        return {std::nullopt, "The sequence sets " + std::to_string(sequence.columns) +
                                  " attenuators; " + std::to_string(targets.size()) +
                                  " were given."};
    }

    Ledger ledger(options);
    Summary summary;
    summary.begin = options.begin ? *options.begin : clock.Now();
    const auto period = sequence.duration + options.repetition.idle;
    const auto stopRequested = [&options] {
        return options.stop != nullptr && options.stop->load(std::memory_order_relaxed);
    };
    // At a boundary: the columns whose device has gone, noted in the summary once each; true
    // when any has.
    const auto devicesGone = [&targets, &summary] {
        for (std::size_t column = 0; column < targets.size(); ++column) {
            if (targets[column]->DeviceGone() &&
                std::find(summary.unplugged.begin(), summary.unplugged.end(), column) ==
                    summary.unplugged.end()) {
                summary.unplugged.push_back(column);
            }
        }
        return !summary.unplugged.empty();
    };
    const auto plannedAt = [&](std::uint64_t run, std::size_t k) {
        return summary.begin + period * run + sequence.steps[k].offset;
    };
    const auto morePlanned = [&options](std::uint64_t run) {
        return !options.repetition.times || run + 1 < *options.repetition.times;
    };
    // The steps go to the targets that wait for the time themselves as far ahead as the lead,
    // and always one step ahead: the engine's own wake-up may then come that late before a
    // write has to wait for it. They never go past a run's end that an idle time follows: a stop
    // there would otherwise leave a target asleep until the next run's first step, only to
    // withdraw it; they go at that run's end instead.
    const bool idleBetweenRuns = options.repetition.idle > Milliseconds{0};
    std::deque<Upcoming> upcoming;
    Cursor cursor;
    const auto handOnAhead = [&](std::uint64_t currentRun, TimePoint from) {
        while ((!options.repetition.times || cursor.run < *options.repetition.times) &&
               (!idleBetweenRuns || cursor.run == currentRun)) {
            const TimePoint planned = plannedAt(cursor.run, cursor.step);
            if (!upcoming.empty() && planned > from + options.lead) {
                break;
            }
            upcoming.push_back(PostAhead(sequence.steps[cursor.step], cursor.run, cursor.step,
                                         planned, targets, clock, ledger, options));
            if (++cursor.step == sequence.steps.size()) {
                cursor.step = 0;
                ++cursor.run;
            }
        }
    };
    // When every write of a step went ahead, its targets wake for its time themselves, and the
    // engine has nothing to do there but settle the step if none of them got there first,
    // count it and hand on the next ones. It comes a little later instead (half a millisecond,
    // or half the dwell when that is shorter), so as not to wake at the very moment the writer
    // threads do: two threads woken by timers at the same instant compete for a processor, and
    // the writes then start behind the engine's work. A stop already asked for brings it back to
    // the step's time, where the stop takes effect and the at-end level is written.
    const auto engineWake = [&](const Upcoming& next, std::size_t k, TimePoint planned) {
        const Step& step = sequence.steps[k];
        for (std::size_t column = 0; column < sequence.columns; ++column) {
            if (step.levels[column] && !next.ahead[column]) {
                return planned;
            }
        }
        if (stopRequested()) {
            return planned;
        }
        const Milliseconds dwell = k + 1 < sequence.steps.size()
                                       ? sequence.steps[k + 1].offset - step.offset
                                       : sequence.duration - step.offset;
        constexpr nanoseconds kAside = std::chrono::microseconds(500);
        return planned + std::min(kAside, std::chrono::duration_cast<nanoseconds>(dwell) / 2);
    };
    handOnAhead(0, summary.begin);
    TimePoint boundary = summary.begin;
    // The run ended at a step's boundary for a device gone; one found gone during a run's last
    // step ends it at the run's end.
    bool endedByUnplugging = false;
    // 64 bits: a 1 ms sequence run until stopped passes 2^32 runs in seven weeks.
    for (std::uint64_t run = 0; !options.repetition.times || run < *options.repetition.times;
         ++run) {
        const TimePoint runStart = summary.begin + period * run;
        for (std::size_t k = 0; k < sequence.steps.size(); ++k) {
            const Step& step = sequence.steps[k];
            const TimePoint planned = plannedAt(run, k);
            boundary = planned;
            const TimePoint wake = engineWake(upcoming.front(), k, planned);
            clock.SleepUntil(wake);
            const Upcoming current = std::move(upcoming.front());
            upcoming.pop_front();
            // A device found gone ends the run here, before the step, unless a target that took
            // the step ahead has already reached its time and written it (the failure that told
            // of the unplugging came too late for the look after the step before): then the
            // step goes on and the run ends at the next boundary.
            if (devicesGone() && current.gate->Shut()) {
                endedByUnplugging = true;
                break;
            }
            // A stop that came during the dwell before takes effect here, at the boundary, for
            // every target of the step alike.
            if (!current.gate->Pass(options.stop)) {
                summary.stopped = true;
                // A stop wakes the clock: the dwell before was cut short, and this step is never
                // written. Before the first step of a run after an idle time, it was the idle.
                summary.stoppedAt = clock.Now();
                if (summary.stoppedAt < planned) {
                    summary.stoppedMidStep = true;
                    summary.stoppedInIdle = k == 0 && run > 0 && idleBetweenRuns;
                }
                break;
            }
            if (k == 0) {
                ++summary.runs;
            }
            for (std::size_t column = 0; column < sequence.columns; ++column) {
                if (step.levels[column] && !current.ahead[column]) {
                    WriteRecord record;
                    record.run = run;
                    record.step = k;
                    record.column = column;
                    record.level = *step.levels[column];
                    record.planned = planned;
                    Post(*targets[column], ledger, record, options, current.tally.Tally());
                }
            }
            handOnAhead(run, planned);
            ++summary.steps;
            if (options.progress) {
                options.progress(run, k, ledger.Snapshot(summary));
            }
            ledger.Report();
            if (devicesGone()) {
                // Found during the step: the steps taken ahead are withdrawn now, before their
                // times come, and the run ends at the next boundary.
                for (Upcoming& next : upcoming) {
                    next.gate->Shut();
                }
            }
        }
        if (summary.stopped || endedByUnplugging) {
            break;
        }
        boundary = runStart + sequence.duration;
        // The last step's dwell is part of the run and is slept out to the run's end, where a
        // stop also takes effect; the idle time after it ends at the next run's first deadline.
        clock.SleepUntil(boundary);
        if (stopRequested() && clock.Now() < boundary) {
            // The stop woke the clock during the last step's dwell: nothing that went ahead has
            // reached its time, so it is all withdrawn below.
            summary.stopped = true;
            summary.stoppedMidStep = true;
            summary.stoppedAt = clock.Now();
            break;
        }
        if (!morePlanned(run)) {
            continue;
        }
        if (idleBetweenRuns) {
            if (stopRequested()) {
                summary.stopped = true;
                summary.stoppedAt = clock.Now();
                break;
            }
            if (devicesGone()) {
                break;
            }
            handOnAhead(run + 1, boundary);
        } else if (stopRequested() && upcoming.front().gate->Shut()) {
            // With no idle time the run's end is the next run's first step: a target that
            // reached it first has written it, and the run goes on to its next boundary.
            summary.stopped = true;
            summary.stoppedAt = clock.Now();
            break;
        }
    }
    // What went ahead of a stop is withdrawn, each write as its target reaches it.
    for (Upcoming& step : upcoming) {
        step.gate->Shut();
    }
    // Their tallies count once their writes are done, which the ledger waits for below.
    upcoming.clear();
    summary.plannedEnd = boundary;
    // The last dwell may have met an unplugging too: no at-end write to that device.
    devicesGone();
    if (options.atEnd) {
        for (std::size_t column = 0; column < sequence.columns; ++column) {
            if (std::find(summary.unplugged.begin(), summary.unplugged.end(), column) !=
                summary.unplugged.end()) {
                continue;
            }
            WriteRecord record;
            record.run = summary.runs == 0 ? 0 : summary.runs - 1;
            record.step = sequence.steps.size();
            record.atEnd = true;
            record.column = column;
            record.level = *options.atEnd;
            // After a stop mid-step the boundary lies ahead: the at-end level is due now.
            record.planned = summary.stoppedMidStep ? clock.Now() : std::max(boundary, clock.Now());
            Post(*targets[column], ledger, record, options, nullptr);
        }
    }
    return {ledger.WaitAndClose(summary, clock.Now()), {}};
}

}  // namespace seq
