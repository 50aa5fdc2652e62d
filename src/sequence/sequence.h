// A timed sequence of attenuation levels: steps at planned offsets from the start of a run, each
// setting one or more attenuators (one level column per attenuator), and the builders that make
// the usual shapes (ramps, hop lists). Everything is checked before a single report is written;
// what is wrong comes back as a message, never as an exception.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace seq {

using Milliseconds = std::chrono::milliseconds;

/// The shortest dwell a step may have: below it the device's own transfer time dominates.
inline constexpr Milliseconds kMinDwell{1};
/// The longest dwell, idle time or profile offset taken: a day, far beyond any bench run and
/// small enough that no sum of them overflows.
inline constexpr Milliseconds kMaxDwell{24 * 60 * 60 * 1000};
/// The longest run: a thousand such days.
inline constexpr Milliseconds kMaxRun = kMaxDwell * 1000;

/// One step: what each attenuator column is set to at `offset` from the start of a run. An empty
/// level leaves that attenuator as it is.
struct Step {
    Milliseconds offset{0};
    std::vector<std::optional<int>> levels;
    bool operator==(const Step&) const = default;
};

/// Steps in strictly increasing offset order and the length of one run: the time from its start
/// to the end of the last step's dwell.
struct Sequence {
    std::size_t columns = 1;
    std::vector<Step> steps;
    Milliseconds duration{0};
};

/// A value or the message that says why there is none.
template <class T>
struct Checked {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

/// start, start +- step, ... and then stop, each held for `dwell`. The direction follows
/// start -> stop (`step` is a size, from 1 up); the last level is `stop` even when the step does
/// not divide the span.
Checked<Sequence> LinearRamp(int start, int stop, int step, Milliseconds dwell);

struct RoundTrip {
    int start = 0;
    int stop = 0;
    int step = 1;
    Milliseconds dwell{0};
    int returnStep = 1;
    Milliseconds returnDwell{0};
    /// Added to the dwell of the level at either end: the turning level and the final start.
    Milliseconds hold{0};
};

/// Out from start to stop as LinearRamp, then back to start with the return step and dwell. The
/// turning level is written once.
Checked<Sequence> BidirectionalRamp(const RoundTrip& trip);

/// The levels in order, each held for its dwell. `dwells` has one dwell for all or one per level.
Checked<Sequence> HopList(const std::vector<int>& levels, const std::vector<Milliseconds>& dwells);

/// Every step of `single` (one column) setting `columns` attenuators to the same level, so that
/// they move in lockstep.
Sequence Lockstep(const Sequence& single, std::size_t columns);

/// How often a sequence runs and the idle time between runs.
struct Repetition {
    std::optional<unsigned> times = 1;  ///< empty: until stopped
    Milliseconds idle{0};
};

/// Empty when `repetition` is usable: at least one run, an idle time from 0 to kMaxDwell.
std::optional<std::string> CheckRepetition(const Repetition& repetition);

/// Empty when `level` lies in kMinLevel..kMaxLevel; otherwise the message naming it.
std::optional<std::string> CheckLevel(int level, const std::string& what);

/// Empty when the sequence may be written: levels in range, offsets strictly increasing at
/// least kMinDwell apart, a duration past the last offset.
std::optional<std::string> CheckSequence(const Sequence& sequence);

}  // namespace seq
