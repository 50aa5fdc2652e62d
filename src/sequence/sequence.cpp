/*
 * Builds timed level sequences from ramp and hop parameters, and checks sequences from any source.
 * The builders validate their arguments first and then add steps through Append, which keeps the
 * running duration equal to the next step's offset. They produce a single column; Lockstep widens
 * it afterwards. The checks return an empty optional when all is well and a message otherwise, so
 * a value there means failure.
 */
#include "sequence/sequence.h"

#include <cstdlib>

#include "device/value_ranges.h"

namespace seq {

namespace {

std::string Range() {
    return std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel);
}

std::optional<std::string> CheckDwell(Milliseconds dwell, const std::string& what) {
    if (dwell < kMinDwell || dwell > kMaxDwell) {
        return what + " is " + std::to_string(dwell.count()) + " ms; it must be from " +
               std::to_string(kMinDwell.count()) + " to " + std::to_string(kMaxDwell.count()) +
               " ms.";
    }
    return std::nullopt;
}

// The largest step is the whole level range, which lets a ramp jump from one limit to the other in
// one move.
std::optional<std::string> CheckStepSize(int step, const std::string& what) {
    if (step < 1 || step > kMaxLevel - kMinLevel) {
        return what + " is " + std::to_string(step) + " dB; it must be from 1 to " +
               std::to_string(kMaxLevel - kMinLevel) + " dB.";
    }
    return std::nullopt;
}

// from, from +- step, ..., to: the direction follows from -> to and `to` is always the last.
std::vector<int> Walk(int from, int to, int step) {
    std::vector<int> levels{from};
    const int direction = to >= from ? 1 : -1;
    int level = from;
    while (level != to) {
        level = std::abs(to - level) <= step ? to : level + direction * step;
        levels.push_back(level);
    }
    return levels;
}

// The step starts where the sequence ends so far, so the offset must be taken before the dwell is
// added. Three dwells of 100 give offsets 0, 100 and 200 and a duration of 300. The step has one
// level, matching the default of one column.
void Append(Sequence& sequence, int level, Milliseconds dwell) {
    sequence.steps.push_back({sequence.duration, {level}});
    sequence.duration += dwell;
}

}  // namespace

std::optional<std::string> CheckLevel(int level, const std::string& what) {
    if (level < kMinLevel || level > kMaxLevel) {
        return what + " is " + std::to_string(level) + " dB; the attenuator takes " + Range() +
               " dB.";
    }
    return std::nullopt;
}

Checked<Sequence> LinearRamp(int start, int stop, int step, Milliseconds dwell) {
    // All the checks run, and the first problem in this order is the one reported. Walk below
    // relies on the step having passed.
    for (const auto& problem :
         {CheckLevel(start, "The start level"), CheckLevel(stop, "The stop level"),
          CheckStepSize(step, "The step"), CheckDwell(dwell, "The dwell")}) {
        if (problem) {
            return {std::nullopt, *problem};
        }
    }
    Sequence sequence;
    for (const int level : Walk(start, stop, step)) {
        Append(sequence, level, dwell);
    }
    return {sequence, {}};
}

// For 0 to 10 by 4 with a dwell of 100, back by 5 with 50, and a hold of 200, the levels 0, 4, 8,
// 10, 5, 0 start at 0, 100, 200, 300, 600 and 650, and the run lasts 900 ms.
Checked<Sequence> BidirectionalRamp(const RoundTrip& trip) {
    for (const auto& problem :
         {CheckLevel(trip.start, "The start level"), CheckLevel(trip.stop, "The stop level"),
          CheckStepSize(trip.step, "The step"), CheckDwell(trip.dwell, "The dwell"),
          CheckStepSize(trip.returnStep, "The return step"),
          CheckDwell(trip.returnDwell, "The return dwell")}) {
        if (problem) {
            return {std::nullopt, *problem};
        }
    }
    // Tested apart from the dwells because a hold of 0 is allowed. Added to a dwell, it can make a
    // step last up to twice kMaxDwell.
    if (trip.hold < Milliseconds{0} || trip.hold > kMaxDwell) {
        return {std::nullopt, "The hold is " + std::to_string(trip.hold.count()) +
                                  " ms; it must be from 0 to " + std::to_string(kMaxDwell.count()) +
                                  " ms."};
    }
    Sequence sequence;
    const std::vector<int> out = Walk(trip.start, trip.stop, trip.step);
    // Stops before the last level, the turning one, which is added below with its longer dwell.
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        Append(sequence, out[i], trip.dwell);
    }
    // The turning level belongs to both legs; it is written once and held for the outward
    // dwell and the hold together.
    const std::vector<int> back = Walk(trip.stop, trip.start, trip.returnStep);
    Append(sequence, trip.stop, trip.dwell + trip.hold);
    // When start equals stop the way back has one level, already written as the turning step, so
    // nothing follows. Otherwise index 0 is skipped as that same level, and the final start is
    // written apart because it also gets the hold.
    if (back.size() > 1) {
        for (std::size_t i = 1; i + 1 < back.size(); ++i) {
            Append(sequence, back[i], trip.returnDwell);
        }
        Append(sequence, trip.start, trip.returnDwell + trip.hold);
    }
    return {sequence, {}};
}

// Equal levels in a row stay separate steps. The total length is not compared with kMaxRun here;
// CheckSequence does that.
Checked<Sequence> HopList(const std::vector<int>& levels, const std::vector<Milliseconds>& dwells) {
    if (levels.empty()) {
        return {std::nullopt, "A hop list needs at least one level."};
    }
    if (dwells.size() != 1 && dwells.size() != levels.size()) {
        return {std::nullopt, "A hop list needs one dwell for all levels or one per level; " +
                                  std::to_string(levels.size()) + " levels have " +
                                  std::to_string(dwells.size()) + " dwells."};
    }
    Sequence sequence;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // Hops count from 1 in messages. Checking inside the loop lets the message name the hop,
        // and a failure discards the steps built so far.
        const std::string which = "hop " + std::to_string(i + 1);
        const Milliseconds dwell = dwells.size() == 1 ? dwells[0] : dwells[i];
        for (const auto& problem : {CheckLevel(levels[i], "The level of " + which),
                                    CheckDwell(dwell, "The dwell of " + which)}) {
            if (problem) {
                return {std::nullopt, *problem};
            }
        }
        Append(sequence, levels[i], dwell);
    }
    return {sequence, {}};
}

Sequence Lockstep(const Sequence& single, std::size_t columns) {
    Sequence wide = single;
    wide.columns = columns;
    for (Step& step : wide.steps) {
        // The conditional yields a copy of the first level, so it stays valid while assign
        // replaces the vector it came from. Levels after the first are dropped, and a step without
        // levels becomes one that changes nothing.
        step.levels.assign(columns, step.levels.empty() ? std::nullopt : step.levels[0]);
    }
    return wide;
}

std::optional<std::string> CheckRepetition(const Repetition& repetition) {
    // An empty `times` means running until stopped and passes; only an explicit 0 is refused.
    if (repetition.times && *repetition.times == 0) {
        return "A sequence runs at least once.";
    }
    if (repetition.idle < Milliseconds{0} || repetition.idle > kMaxDwell) {
        return "The idle time is " + std::to_string(repetition.idle.count()) +
               " ms; it must be from 0 to " + std::to_string(kMaxDwell.count()) + " ms.";
    }
    return std::nullopt;
}

// Stops at the first problem found. The test for steps comes first because the length test at the
// end reads the last one. A duration equal to the last offset is accepted, as ReadProfile produces
// for the time form.
std::optional<std::string> CheckSequence(const Sequence& sequence) {
    if (sequence.steps.empty()) {
        return "The sequence has no steps.";
    }
    if (sequence.columns == 0) {
        return "The sequence sets no attenuator.";
    }
    for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        const Step& step = sequence.steps[i];
        const std::string which = "step " + std::to_string(i + 1);
        if (step.levels.size() != sequence.columns) {
            return "Step " + std::to_string(i + 1) + " has " + std::to_string(step.levels.size()) +
                   " levels for " + std::to_string(sequence.columns) + " attenuators.";
        }
        // Empty levels are skipped, since they write nothing and have no range to keep.
        for (const auto& level : step.levels) {
            if (level) {
                if (auto problem = CheckLevel(*level, "The level of " + which)) {
                    return problem;
                }
            }
        }
        // The first step may start later than 0 but not before it. Offsets 0, 100, 100 fail at
        // step 3, because a gap of 0 is below kMinDwell.
        if (step.offset < Milliseconds{0} ||
            (i > 0 && step.offset - sequence.steps[i - 1].offset < kMinDwell)) {
            return "Step " + std::to_string(i + 1) + " does not start at least " +
                   std::to_string(kMinDwell.count()) + " ms after the one before.";
        }
    }
    // A run of no length would repeat without ever sleeping.
    if (sequence.duration < sequence.steps.back().offset || sequence.duration < kMinDwell ||
        sequence.duration > kMaxRun) {
        return "The sequence's length is not from its last step's offset (and at least " +
               std::to_string(kMinDwell.count()) + " ms) to " + std::to_string(kMaxRun.count()) +
               " ms.";
    }
    return std::nullopt;
}

}  // namespace seq
