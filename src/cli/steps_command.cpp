#include <CLI/CLI.hpp>

#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/device_write.h"
#include "cli/exit_status.h"
#include "cli/value_rules.h"
#include "device/output_reports.h"

namespace {

class StepsCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command =
            tool.add_subcommand("steps", "Send the step pattern for N steps, 1 to 8");
        command
            ->add_option("N", m_text,
                         "The step count: a whole number from 1 to 8, in any decimal form, as "
                         "for level")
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
    std::string m_text;
    DeviceChoiceOptions m_choice;
};

}  // namespace

std::unique_ptr<Command> MakeStepsCommand() {
    return std::make_unique<StepsCommand>();
}
