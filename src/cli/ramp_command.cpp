/*
 * Builds a level ramp from the command line, one way or there and back, and runs it on one or more
 * attenuators in lockstep. AddTo binds each value as text and keeps pointers to the options whose
 * presence matters; Run needs those pointers, so it comes after AddTo and the parse. Run converts
 * the values one by one, stops at the first bad one, and passes the finished sequence to
 * RunInLockstep, which also reports a sequence that could not be built.
 */
#include <CLI/CLI.hpp>
#include <string>

#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/sequence_run.h"
#include "cli/value_rules.h"
#include "device/value_ranges.h"
#include "sequence/sequence.h"

namespace {

// Made from the limits that Run checks against, so the help for START and STOP follows a change of
// the range.
const std::string kLevels = std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel);
const std::string kDwells = std::to_string(seq::kMinDwell.count()) + " to " +
                            std::to_string(seq::kMaxDwell.count()) +
                            " ms (a bare number is ms; units ms, s, us: 500ms, 2s)";

class RampCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command = tool.add_subcommand(
            "ramp", "Step the attenuation from START to STOP dB, and back with --return");
        command->add_option("START", m_start, "The first level, " + kLevels + " dB")
            ->type_name("")
            ->required();
        command
            ->add_option("STOP", m_stop, "The last level, " + kLevels + " dB; it is always written")
            ->type_name("")
            ->required();
        // The pointer is kept so that Run can tell an omitted option from a given one by its count
        // and fall back to the default.
        m_stepOption =
            command
                ->add_option("--step", m_step,
                             "The step size in dB (default 1); the direction follows START to STOP")
                ->type_name("DB");
        command->add_option("--dwell", m_dwell, "How long each level holds, " + kDwells)
            ->type_name("TIME")
            ->required();
        m_returnFlag = command->add_flag("--return", m_return,
                                         "Ramp back to START after STOP, which is written once");
        m_returnStepOption =
            command
                ->add_option("--return-step", m_returnStep,
                             "The step size back (default --step; implies --return)")
                ->type_name("DB");
        m_returnDwellOption =
            command
                ->add_option(
                    "--return-dwell", m_returnDwell,
                    "How long each level holds on the way back (default --dwell; implies --return)")
                ->type_name("TIME");
        m_holdOption =
            command
                ->add_option(
                    "--hold", m_hold,
                    "Hold STOP and the final START this much longer (default 0; implies --return)")
                ->type_name("TIME");
        m_run.AddTo(*command);
        m_devices.AddTo(*command);
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::string message;
        // The reader's text is in message, captured by reference, so a failed read of STOP prints
        // "ramp: STOP: " and then the reason that read left there.
        const auto fail = [&](const std::string& what) {
            return ReportFailure(io, kExitUsage, failure::kValue, "ramp: " + what + message);
        };
        const auto start = ReadWholeNumber(m_start, kMinLevel, kMaxLevel, &message);
        if (!start) {
            return fail("START: ");
        }
        const auto stop = ReadWholeNumber(m_stop, kMinLevel, kMaxLevel, &message);
        if (!stop) {
            return fail("STOP: ");
        }
        // The widest distance between two levels bounds both step sizes; if levels went from 0 to
        // 60, a step of 61 could not fit between any two.
        const int span = kMaxLevel - kMinLevel;
        const auto step = m_stepOption->count() == 0 ? std::optional<int>(1)
                                                     : ReadWholeNumber(m_step, 1, span, &message);
        if (!step) {
            return fail("--step: ");
        }
        const int longest = static_cast<int>(seq::kMaxDwell.count());
        const auto dwell = ReadMilliseconds(m_dwell, 1, longest, &message);
        if (!dwell) {
            return fail("--dwell: ");
        }
        // Each of the return options asks for the way back by itself: --return-step 2 without
        // --return still gives a ramp back, with the dwell taken from --dwell and no extra hold.
        const bool back = m_returnFlag->count() > 0 || m_returnStepOption->count() > 0 ||
                          m_returnDwellOption->count() > 0 || m_holdOption->count() > 0;
        seq::Checked<seq::Sequence> built;
        if (back) {
            const auto returnStep = m_returnStepOption->count() > 0
                                        ? ReadWholeNumber(m_returnStep, 1, span, &message)
                                        : step;
            if (!returnStep) {
                return fail("--return-step: ");
            }
            const auto returnDwell = m_returnDwellOption->count() > 0
                                         ? ReadMilliseconds(m_returnDwell, 1, longest, &message)
                                         : dwell;
            if (!returnDwell) {
                return fail("--return-dwell: ");
            }
            // Unlike the dwells, a hold may be 0, which is also the value when the option is
            // omitted.
            const auto hold = m_holdOption->count() > 0
                                  ? ReadMilliseconds(m_hold, 0, longest, &message)
                                  : std::optional<int>(0);
            if (!hold) {
                return fail("--hold: ");
            }
            // The fields go in by position: start, stop, step and dwell out, step and dwell back,
            // then the hold. A swapped pair of equal type would still compile.
            built = seq::BidirectionalRamp({*start, *stop, *step, seq::Milliseconds{*dwell},
                                            *returnStep, seq::Milliseconds{*returnDwell},
                                            seq::Milliseconds{*hold}});
        } else {
            built = seq::LinearRamp(*start, *stop, *step, seq::Milliseconds{*dwell});
        }
        return RunInLockstep("ramp", built, m_devices, m_run, io);
    }

private:
    std::string m_start;
    std::string m_stop;
    std::string m_step;
    std::string m_dwell;
    std::string m_returnStep;
    std::string m_returnDwell;
    std::string m_hold;
    bool m_return = false;
    // The options belong to the subcommand that AddTo creates; these pointers are borrowed and
    // stay null until AddTo has run.
    CLI::Option* m_stepOption = nullptr;
    CLI::Option* m_returnFlag = nullptr;
    CLI::Option* m_returnStepOption = nullptr;
    CLI::Option* m_returnDwellOption = nullptr;
    CLI::Option* m_holdOption = nullptr;
    SequenceRunOptions m_run;
    DeviceListOptions m_devices;
};

}  // namespace

std::unique_ptr<Command> MakeRampCommand() {
    return std::make_unique<RampCommand>();
}
