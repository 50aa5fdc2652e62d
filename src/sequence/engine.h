// Runs a sequence against its attenuators on absolute deadlines: step k of run r starts at
// t0 + r * (duration + idle) + offset(k) on the clock, so that no wake-up error or slow write
// accumulates. A step whose time has passed is written at once and counted late, never skipped;
// the steps after it keep their planned times.
//
// Each attenuator column has a target that takes writes without blocking and runs them in the
// order given (the real one is the attenuator's writer thread). All writes of a step go to their
// targets at the same deadline, one after the other, so the attenuators move in lockstep; the
// engine never waits for a write before the next step, so a stalled attenuator holds up only
// its own queue, whose lateness the records show. A target whose device is gone (unplugged, as
// against a write that failed on a device still there) ends the run at the next step boundary:
// its remaining writes could only fail.
//
// A target with a thread of its own takes each write one step ahead, with its time, and wakes
// for it itself: handing the write on at its time would make it wait for two wake-ups, the
// engine's and then the target thread's, and on a busy machine the second one doubles the tail
// of the lateness. Whether such a step is still written (a stop may come during the dwell before
// it) is decided once per step, by whichever of its targets or the engine reaches the step
// first, so the attenuators of a step are either all written or none. The engine comes to a step
// that all its targets took ahead a little after its time, away from their wake-ups.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sequence/clock.h"
#include "sequence/sequence.h"

namespace seq {

/// How one write went, as its target reports it.
struct WriteResult {
    bool ok = false;
    TimePoint start;         ///< just before the transfer
    TimePoint end;           ///< just after it
    bool withdrawn = false;  ///< a write taken ahead that its step's stop withdrew: never tried
};

/// One attenuator column's writes.
class Target {
public:
    using Done = std::function<void(const WriteResult&)>;
    /// When a target asks whether a write taken ahead is to be made.
    enum class Turn {
        Before,    ///< at its turn, before waiting for its time: no withdraws it at once
        TimeCome,  ///< once its time has come
        /// once its time has come, when the target knows that a device of the step is gone: the
        /// step is withdrawn unless another of its targets has written it already, so that a
        /// lockstep step goes to all of its attenuators or to none
        DeviceGone,
    };
    using Due = std::function<bool(Turn turn)>;
    virtual ~Target() = default;
    /// Queues a write of `level` and returns at once; `done` runs, on any thread, once it has
    /// been tried. Writes run in the order queued.
    virtual void Write(int level, Done done) = 0;
    /// Queues a write of `level` ahead of its time and returns at once, as Write does: when its
    /// turn comes the target asks `due(Turn::Before)`, sleeps on `clock` until `planned`, asks
    /// `due(Turn::TimeCome)` (or `due(Turn::DeviceGone)`), and either writes it or, when either
    /// said no, tells `done` that it was withdrawn. Returns false, taking nothing and never calling
    /// `done`, when the target cannot wait for a time itself; the engine then calls Write at the
    /// write's time.
    /// Asked on the engine's thread at every step boundary, before the step's writes: true once
    /// the target knows its device is gone, which ends the run there.
    virtual bool DeviceGone() { return false; }
    virtual bool WriteAhead(int /*level*/, TimePoint /*planned*/, Clock& /*clock*/, Due /*due*/,
                            Done /*done*/) {
        return false;
    }
};

/// Every write is recorded.
struct WriteRecord {
    std::uint64_t run = 0;
    std::size_t step = 0;  ///< within the run; the at-end write has the sequence's step count
    bool atEnd = false;
    std::size_t column = 0;
    int level = 0;
    TimePoint planned;
    TimePoint start;
    TimePoint end;
    bool ok = false;
};

struct Summary {
    std::uint64_t runs = 0;  ///< runs begun
    std::size_t steps = 0;   ///< steps written, over all runs
    std::size_t writes = 0;  ///< at-end writes included
    std::size_t failures = 0;
    /// Steps none of whose writes started on time (within the tolerance): each attenuator of
    /// the step got it late.
    std::size_t lateSteps = 0;
    std::size_t lateWrites = 0;               ///< writes that started after their time
    std::chrono::nanoseconds latenessP50{0};  ///< of every write's start against its plan
    std::chrono::nanoseconds latenessP99{0};
    std::chrono::nanoseconds latenessMax{0};
    /// Steps written to two attenuators or more, and their skew: from the first write's start
    /// to the last write's start of each such step.
    std::size_t lockstepSteps = 0;
    std::chrono::nanoseconds skewP50{0};
    std::chrono::nanoseconds skewP99{0};
    std::chrono::nanoseconds skewMax{0};
    bool stopped = false;  ///< a stop request ended it before its last step
    /// The stop cut a wait short: a step's dwell (the next step was not written) or, with
    /// stoppedInIdle, the idle time between two runs.
    bool stoppedMidStep = false;
    bool stoppedInIdle = false;
    TimePoint stoppedAt;  ///< when the stop took effect, when it did
    /// The columns whose device was found gone at a step boundary, which ended the run there
    /// (or at its planned end, when that came first), in column order.
    std::vector<std::size_t> unplugged;
    TimePoint begin;       ///< t0
    TimePoint plannedEnd;  ///< when the steps written were planned to end
    TimePoint end;         ///< when the last dwell was over and every write done
};

struct RunOptions {
    Repetition repetition;
    /// t0, when the caller has taken it (to give its log the same origin); else the clock's now.
    std::optional<TimePoint> begin;
    /// Written to every attenuator once the sequence has ended or was stopped (not to one whose
    /// device is gone).
    std::optional<int> atEnd;
    /// How far past its time a step or a write may start and still be on time: the platform's
    /// wake-up and the transfer's own start take some microseconds.
    std::chrono::nanoseconds tolerance = std::chrono::milliseconds(1);
    /// How far ahead of its time a step goes to the targets that wait for the time themselves
    /// (one step at least): the engine's own wake-up may come this late before a write waits
    /// for it. A stop withdraws what went ahead.
    std::chrono::nanoseconds lead = std::chrono::milliseconds(50);
    /// Checked at every step boundary; set from any thread (or a signal handler) to stop. A
    /// clock that wakes for it (SteadyClock made with the StopRequest that owns the flag) cuts
    /// the dwell under way short: the next step is not written, and the stop takes effect at
    /// once.
    const std::atomic<bool>* stop = nullptr;
    /// Called on the engine's thread after each step's writes are handed on.
    std::function<void(std::uint64_t run, std::size_t step, const Summary& soFar)> progress;
    /// Called with each record once its write is done, on the engine's thread (at the next
    /// step's boundary, or at the end), in the order the writes finished: a slow log never holds
    /// up an attenuator's writes.
    std::function<void(const WriteRecord&)> record;
    /// Called with each record as soon as its write is done, on the thread that made it (a
    /// target's), before `record` hears of it: for what must follow every write at once, such
    /// as a record of what the attenuators were last set to. It must be quick and thread-safe.
    std::function<void(const WriteRecord&)> written;
    /// Keeps every record for the result; a run until stopped may turn it off to stay small.
    bool keepRecords = true;
};

struct RunResult {
    Summary summary;
    std::vector<WriteRecord> records;  ///< in the order the writes finished
};

/// Runs `sequence` on `targets` (one per column), starting now. Fails, writing nothing, when the
/// sequence, the options or the number of targets are wrong.
Checked<RunResult> Run(const Sequence& sequence, std::span<Target* const> targets, Clock& clock,
                       const RunOptions& options);

}  // namespace seq
