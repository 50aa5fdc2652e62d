#include "sequence/engine.h"

#include <algorithm>
#include <condition_variable>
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

void Post(Target& target, Ledger& ledger, WriteRecord record, nanoseconds tolerance) {
    ledger.Begin();
    target.Write(record.level, [&ledger, record, tolerance](const WriteResult& result) mutable {
        record.ok = result.ok;
        record.start = result.start;
        record.end = result.end;
        ledger.Finish(record, tolerance);
    });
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
    // At a boundary: the columns whose device has gone, noted in the summary; true when any has.
    const auto devicesGone = [&targets, &summary] {
        for (std::size_t column = 0; column < targets.size(); ++column) {
            if (targets[column]->DeviceGone()) {
                summary.unplugged.push_back(column);
            }
        }
        return !summary.unplugged.empty();
    };
    TimePoint boundary = summary.begin;
    // 64 bits: a 1 ms sequence run until stopped passes 2^32 runs in seven weeks.
    for (std::uint64_t run = 0; !options.repetition.times || run < *options.repetition.times;
         ++run) {
        const TimePoint runStart = summary.begin + period * run;
        for (std::size_t k = 0; k < sequence.steps.size(); ++k) {
            const Step& step = sequence.steps[k];
            const TimePoint planned = runStart + step.offset;
            boundary = planned;
            clock.SleepUntil(planned);
            // A stop that came during the dwell before takes effect here, at the boundary.
            if (stopRequested()) {
                summary.stopped = true;
                break;
            }
            if (devicesGone()) {
                break;
            }
            if (k == 0) {
                ++summary.runs;
            }
            if (clock.Now() - planned > options.tolerance) {
                ++summary.lateSteps;
            }
            for (std::size_t column = 0; column < sequence.columns; ++column) {
                if (step.levels[column]) {
                    WriteRecord record;
                    record.run = run;
                    record.step = k;
                    record.column = column;
                    record.level = *step.levels[column];
                    record.planned = planned;
                    Post(*targets[column], ledger, record, options.tolerance);
                }
            }
            ++summary.steps;
            if (options.progress) {
                options.progress(run, k, ledger.Snapshot(summary));
            }
        }
        if (summary.stopped || !summary.unplugged.empty()) {
            break;
        }
        boundary = runStart + sequence.duration;
        // The last step's dwell is part of the run and is slept out to the run's end, where a
        // stop also takes effect; the idle time after it ends at the next run's first deadline.
        clock.SleepUntil(boundary);
        const bool more = !options.repetition.times || run + 1 < *options.repetition.times;
        if (more && stopRequested()) {
            summary.stopped = true;
            break;
        }
        if (more && devicesGone()) {
            break;
        }
    }
    summary.plannedEnd = boundary;
    if (summary.unplugged.empty()) {
        // The last dwell may have met an unplugging too: no at-end write to that device.
        devicesGone();
    }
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
