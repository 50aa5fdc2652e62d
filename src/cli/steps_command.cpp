/*
 * Implements the `steps` command: the argument is kept as text while the command line is parsed,
 * then `Run` reads it, builds one report from it and passes that, with the words to describe it,
 * to the shared device write.
 */
#include <CLI/CLI.hpp>
#include <string>

#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/device_write.h"
#include "cli/exit_status.h"
#include "cli/value_rules.h"
#include "device/output_reports.h"
#include "device/value_ranges.h"

namespace {

class StepsCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        // The help and the check in `Run` use the same two constants, so the range shown is the
        // range taken.
        const std::string range =
            std::to_string(kMinStepCount) + " to " + std::to_string(kMaxStepCount);
        CLI::App* command =
            tool.add_subcommand("steps", "Send the step pattern for N steps, " + range);
        command
            ->add_option("N", m_text,
                         "The step count: a whole number from " + range +
                             ", in any decimal form, as for level")
            ->type_name("")
            ->required();
        AddJsonFlag(*command);
        m_choice.AddTo(*command);
        command->footer(kNothingReadBack);
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::string message;
        const auto steps = ReadWholeNumber(m_text, kMinStepCount, kMaxStepCount, &message);
        if (!steps) {
            return ReportFailure(io, kExitUsage, failure::kValue, "steps: " + message);
        }
        return WriteToChosenAttenuator(
            m_choice.Choice(),
            {"steps", *steps, "the step-pattern report", "step count " + std::to_string(*steps),
             MakeStepPatternReport(*steps)},
            io);
    }

private:
    // Text rather than a number, so that `ReadWholeNumber` decides what counts as one: `12.0` is
    // read as 12 where the range holds it.
    std::string m_text;
    DeviceChoiceOptions m_choice;
};

}  // namespace

std::unique_ptr<Command> MakeStepsCommand() {
    return std::make_unique<StepsCommand>();
}
