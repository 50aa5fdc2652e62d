/*
 * Checks the step lists that the sequence builders compute, with no clock or attenuator involved.
 * Tables hold the builders' results: accepted ones are split into levels and offsets and compared
 * along with the total duration, refused ones are compared by their exact message. The remaining
 * tests widen a ramp to several columns and pass hand-made sequences and repetitions to the
 * checking functions, one of which also has to accept what the builders return.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/sequence.h"

namespace {

using namespace std::chrono_literals;
using seq::Milliseconds;

// Reads column 0 alone, which is enough for the builders' one-column sequences. at(0) throws on a
// step without levels, but a blank cell must not get here, since dereferencing an empty optional
// is undefined.
std::vector<int> Levels(const seq::Sequence& sequence) {
    std::vector<int> levels;
    for (const auto& step : sequence.steps) {
        levels.push_back(*step.levels.at(0));
    }
    return levels;
}

// Offsets count from the start of the sequence, not from the step before, so one wrong dwell
// shifts the values after it.
std::vector<long long> Offsets(const seq::Sequence& sequence) {
    std::vector<long long> offsets;
    for (const auto& step : sequence.steps) {
        offsets.push_back(step.offset.count());
    }
    return offsets;
}

// The builder runs while the table is set up, before the test body, so a refusal is stored in
// built and fails its own case. The duration runs to the end of the last step's dwell, beyond the
// last offset.
struct ShapeCase {
    const char* name;
    seq::Checked<seq::Sequence> built;
    std::vector<int> levels;
    std::vector<long long> offsets;
    long long duration;
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, GiveTheirLevelsAtTheirOffsets) {
    const ShapeCase& c = GetParam();
    // Has to end the test on a refusal, because the lines below dereference the value.
    ASSERT_TRUE(c.built) << c.built.error;
    EXPECT_EQ(Levels(*c.built.value), c.levels);
    EXPECT_EQ(Offsets(*c.built.value), c.offsets);
    EXPECT_EQ(c.built.value->duration.count(), c.duration);
    // An empty result means that no fault was found.
    EXPECT_FALSE(seq::CheckSequence(*c.built.value));
}

// A ramp that would overshoot is cut to its stop level: 0 to 10 by 3 gives 9 and then 10, five
// steps of 5 ms, 25 ms in all. In the first bidirectional case the turn starts at 20 and lasts its
// 10 ms dwell plus the 7 ms hold, so the way back starts at 37; the last level starts at 47 and
// ends at 47 + 5 + 7 = 59. With equal ends there is a single step, using the outward dwell and one
// hold: 2 + 5 = 7.
INSTANTIATE_TEST_SUITE_P(
    Sequence, Shapes,
    testing::Values(
        ShapeCase{"RampUpEndsOnStopThoughTheStepDoesNotDivide",
                  seq::LinearRamp(0, 10, 3, 5ms),
                  {0, 3, 6, 9, 10},
                  {0, 5, 10, 15, 20},
                  25},
        ShapeCase{"RampDownFollowsStartToStop",
                  seq::LinearRamp(30, 21, 4, 1ms),
                  {30, 26, 22, 21},
                  {0, 1, 2, 3},
                  4},
        ShapeCase{"RampOfOneLevel", seq::LinearRamp(7, 7, 2, 9ms), {7}, {0}, 9},
        ShapeCase{
            "RampWithAStepWiderThanTheSpan", seq::LinearRamp(0, 2, 30, 3ms), {0, 2}, {0, 3}, 6},
        // Out by 3 every 10 ms, the turning level 6 once for its dwell and the hold, back by 2
        // every 5 ms, the final 0 held as well.
        ShapeCase{"BidirectionalWritesTheTurnOnce",
                  seq::BidirectionalRamp({0, 6, 3, 10ms, 2, 5ms, 7ms}),
                  {0, 3, 6, 4, 2, 0},
                  {0, 10, 20, 37, 42, 47},
                  59},
        ShapeCase{"BidirectionalDownwardsAndBack",
                  seq::BidirectionalRamp({20, 10, 5, 2ms, 10, 3ms, 0ms}),
                  {20, 15, 10, 20},
                  {0, 2, 4, 6},
                  9},
        ShapeCase{"BidirectionalOfOneLevelHoldsIt",
                  seq::BidirectionalRamp({4, 4, 1, 2ms, 1, 3ms, 5ms}),
                  {4},
                  {0},
                  7},
        ShapeCase{"HopsWithOneDwell", seq::HopList({12, 0, 30}, {4ms}), {12, 0, 30}, {0, 4, 8}, 12},
        ShapeCase{"HopsWithTheirOwnDwells",
                  seq::HopList({12, 12, 3}, {50ms, 1ms, 7ms}),
                  {12, 12, 3},
                  {0, 50, 51},
                  58}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    seq::Checked<seq::Sequence> built;
    const char* message;
};

class BuilderErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(BuilderErrors, SayWhatIsWrong) {
    const ErrorCase& c = GetParam();
    EXPECT_FALSE(c.built);
    EXPECT_EQ(c.built.error, c.message);
}

// Each case breaks one rule, so the order of the builder's checks does not matter. Hops are
// numbered from 1 in the messages, and 86400001 ms is the first value past the inclusive upper
// limit.
INSTANTIATE_TEST_SUITE_P(
    Sequence, BuilderErrors,
    testing::Values(
        ErrorCase{"StartAboveTheRange", seq::LinearRamp(31, 0, 1, 1ms),
                  "The start level is 31 dB; the attenuator takes 0 to 30 dB."},
        ErrorCase{"StopBelowTheRange", seq::LinearRamp(0, -1, 1, 1ms),
                  "The stop level is -1 dB; the attenuator takes 0 to 30 dB."},
        ErrorCase{"StepOfZero", seq::LinearRamp(0, 10, 0, 1ms),
                  "The step is 0 dB; it must be from 1 to 30 dB."},
        ErrorCase{"DwellBelowAMillisecond", seq::LinearRamp(0, 10, 1, 0ms),
                  "The dwell is 0 ms; it must be from 1 to 86400000 ms."},
        ErrorCase{"ReturnStepOfZero", seq::BidirectionalRamp({0, 10, 1, 1ms, 0, 1ms, 0ms}),
                  "The return step is 0 dB; it must be from 1 to 30 dB."},
        ErrorCase{"ReturnDwellOfZero", seq::BidirectionalRamp({0, 10, 1, 1ms, 1, 0ms, 0ms}),
                  "The return dwell is 0 ms; it must be from 1 to 86400000 ms."},
        ErrorCase{"NegativeHold", seq::BidirectionalRamp({0, 10, 1, 1ms, 1, 1ms, -1ms}),
                  "The hold is -1 ms; it must be from 0 to 86400000 ms."},
        ErrorCase{"NoHops", seq::HopList({}, {1ms}), "A hop list needs at least one level."},
        ErrorCase{"DwellsNotMatchingTheHops", seq::HopList({1, 2, 3}, {1ms, 2ms}),
                  "A hop list needs one dwell for all levels or one per level; 3 levels have 2 "
                  "dwells."},
        ErrorCase{"HopOutOfRange", seq::HopList({1, 99}, {1ms}),
                  "The level of hop 2 is 99 dB; the attenuator takes 0 to 30 dB."},
        ErrorCase{"HopDwellTooLong", seq::HopList({1, 2}, {1ms, 86400001ms}),
                  "The dwell of hop 2 is 86400001 ms; it must be from 1 to 86400000 ms."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sequence, LockstepSetsEveryColumnToTheStepsLevel) {
    const auto wide = seq::Lockstep(*seq::LinearRamp(0, 2, 1, 1ms).value, 3);
    EXPECT_EQ(wide.columns, 3u);
    ASSERT_EQ(wide.steps.size(), 3u);
    // The cells are optional because a step may leave an attenuator alone; Lockstep fills them
    // all.
    EXPECT_EQ(wide.steps[2].levels, (std::vector<std::optional<int>>{2, 2, 2}));
    EXPECT_FALSE(seq::CheckSequence(wide));
}

// Step 2 is replaced after each check, so that one fault at a time is left to report. The blank
// cell in step 1 stays throughout and draws no complaint.
TEST(Sequence, ChecksWhatNoBuilderMade) {
    seq::Sequence sequence;
    sequence.columns = 2;
    sequence.steps = {{0ms, {1, std::nullopt}}, {0ms, {2, 3}}};
    sequence.duration = 5ms;
    EXPECT_EQ(seq::CheckSequence(sequence),
              "Step 2 does not start at least 1 ms after the one before.");
    // A gap of exactly 1 ms is enough, which leaves the level in the second column as the fault.
    sequence.steps[1] = {1ms, {2, 31}};
    EXPECT_EQ(seq::CheckSequence(sequence),
              "The level of step 2 is 31 dB; the attenuator takes 0 to 30 dB.");
    sequence.steps[1] = {1ms, {2}};
    EXPECT_EQ(seq::CheckSequence(sequence), "Step 2 has 1 levels for 2 attenuators.");
    EXPECT_EQ(seq::CheckRepetition({0u, 0ms}), "A sequence runs at least once.");
    // An absent count is accepted as a run without a set end, so the check goes on to the idle
    // time.
    EXPECT_EQ(seq::CheckRepetition({std::nullopt, -1ms}),
              "The idle time is -1 ms; it must be from 0 to 86400000 ms.");
}

}  // namespace
