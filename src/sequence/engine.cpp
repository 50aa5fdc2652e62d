#include "sequence/engine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace seq {

namespace {

using std::chrono::nanoseconds;

// What the targets' completions share with the engine's thread.
class Ledger {
public:
    Ledger(const RunOptions& options) : m_options(options) {}

    void Begin() {
        std::lock_guard lock(m_mutex);
        ++m_pending;
    }

    // A write begun that will never be tried, nor recorded: one its target did not take, or one
    // taken ahead whose step was stopped.
    void Drop() {
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0) {
            m_idle.notify_all();
        }
    }

    void Finish(WriteRecord record, nanoseconds tolerance) {
        std::lock_guard lock(m_mutex);
        const nanoseconds lateness = std::max(nanoseconds{0}, record.start - record.planned);
        m_lateness.push_back(lateness);
        ++m_summary.writes;
        m_summary.failures += record.ok ? 0 : 1;
        m_summary.lateWrites += lateness > tolerance ? 1 : 0;
        m_lastEnd = std::max(m_lastEnd, record.end);
        if (m_options.record) {
            m_options.record(record);
        }
        if (m_options.keepRecords) {
            m_records.push_back(record);
        }
        if (--m_pending == 0) {
            m_idle.notify_all();
        }
    }

    // The write counts so far, beside what the engine's thread knows.
    Summary Snapshot(const Summary& engine) {
        std::lock_guard lock(m_mutex);
        Summary summary = engine;
        summary.writes = m_summary.writes;
        summary.failures = m_summary.failures;
        summary.lateWrites = m_summary.lateWrites;
        return summary;
    }

    RunResult WaitAndClose(const Summary& engine, TimePoint now) {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_pending == 0; });
        RunResult result;
        result.summary = engine;
        result.summary.writes = m_summary.writes;
        result.summary.failures = m_summary.failures;
        result.summary.lateWrites = m_summary.lateWrites;
        result.summary.end = std::max(now, m_lastEnd);
        std::sort(m_lateness.begin(), m_lateness.end());
        if (!m_lateness.empty()) {
            // Nearest rank: the smallest lateness that at least q of the writes do not exceed.
            const auto rank = [this](double q) {
                const auto n = m_lateness.size();
                const auto index = static_cast<std::size_t>(q * static_cast<double>(n) + 0.999999);
                return m_lateness[std::clamp<std::size_t>(index, 1, n) - 1];
            };
            result.summary.latenessP50 = rank(0.50);
            result.summary.latenessP99 = rank(0.99);
            result.summary.latenessMax = m_lateness.back();
        }
        result.records = std::move(m_records);
        return result;
    }

private:
    const RunOptions& m_options;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_pending = 0;
    Summary m_summary;
    std::vector<nanoseconds> m_lateness;
    std::vector<WriteRecord> m_records;
    TimePoint m_lastEnd{};
};

Target::Done Recorder(Ledger& ledger, WriteRecord record, nanoseconds tolerance) {
    return [&ledger, record, tolerance](const WriteResult& result) mutable {
        if (result.withdrawn) {
            ledger.Drop();
            return;
        }
        record.ok = result.ok;
        record.start = result.start;
        record.end = result.end;
        ledger.Finish(record, tolerance);
    };
}

void Post(Target& target, Ledger& ledger, const WriteRecord& record, nanoseconds tolerance) {
    ledger.Begin();
    target.Write(record.level, Recorder(ledger, record, tolerance));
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
    std::shared_ptr<StepGate> gate = std::make_shared<StepGate>();
    std::vector<bool> ahead;
};

// The next step to hand on ahead.
struct Cursor {
    std::uint64_t run = 0;
    std::size_t step = 0;
};

Upcoming PostAhead(const Step& step, std::uint64_t run, std::size_t k, TimePoint planned,
                   std::span<Target* const> targets, Clock& clock, Ledger& ledger,
                   const RunOptions& options) {
    Upcoming upcoming;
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
        ledger.Begin();
        const bool taken = targets[column]->WriteAhead(
            record.level, planned, clock,
            [gate = upcoming.gate, stop = options.stop](bool timeCome) {
                return timeCome ? gate->Pass(stop) : gate->Wanted(stop);
            },
            Recorder(ledger, record, options.tolerance));
        if (!taken) {
            ledger.Drop();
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
            clock.SleepUntil(planned);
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
                break;
            }
            if (k == 0) {
                ++summary.runs;
            }
            if (clock.Now() - planned > options.tolerance) {
                ++summary.lateSteps;
            }
            for (std::size_t column = 0; column < sequence.columns; ++column) {
                if (step.levels[column] && !current.ahead[column]) {
                    WriteRecord record;
                    record.run = run;
                    record.step = k;
                    record.column = column;
                    record.level = *step.levels[column];
                    record.planned = planned;
                    Post(*targets[column], ledger, record, options.tolerance);
                }
            }
            handOnAhead(run, planned);
            ++summary.steps;
            if (options.progress) {
                options.progress(run, k, ledger.Snapshot(summary));
            }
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
        if (!morePlanned(run)) {
            continue;
        }
        if (idleBetweenRuns) {
            if (stopRequested()) {
                summary.stopped = true;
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
            break;
        }
    }
    // What went ahead of a stop is withdrawn, each write as its target reaches it.
    for (Upcoming& step : upcoming) {
        step.gate->Shut();
    }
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
            record.planned = std::max(boundary, clock.Now());
            Post(*targets[column], ledger, record, options.tolerance);
        }
    }
    return {ledger.WaitAndClose(summary, clock.Now()), {}};
}

}  // namespace seq
