#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/device_write.h"
#include "cli/exit_status.h"
#include "cli/value_rules.h"
#include "device/output_reports.h"

namespace {

// The step counts the panel's list offers.
inline constexpr int kMinSteps = 1;
inline constexpr int kMaxSteps = 8;

class StepsCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command =
            tool.add_subcommand("steps", "Send the step pattern for N steps, 1 to 8");
        command->add_option("N", m_text, "The step count, 1 to 8")->required();
        m_choice.AddTo(*command);
        command->footer(kNothingReadBack);
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::string message;
        const auto steps = ReadBoundedInteger(m_text, kMinSteps, kMaxSteps, &message);
        if (!steps) {
            io.err << "dravix-cli: steps: " << message << '\n';
            return kExitUsage;
        }
        return WriteToChosenAttenuator(
            m_choice.Choice(),
            {"the step-pattern report", "step count " + std::to_string(*steps),
             [&](DeviceHandle device) { return WriteStepPattern(device, *steps); }},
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
