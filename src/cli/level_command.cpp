#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/device_write.h"
#include "cli/exit_status.h"
#include "cli/value_rules.h"
#include "device/output_reports.h"

namespace {

// The panel's level range, in dB.
inline constexpr int kMinLevel = 0;
inline constexpr int kMaxLevel = 30;

class LevelCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command = tool.add_subcommand("level", "Set the attenuation, 0 to 30 dB");
        command->add_option("N", m_text, "The attenuation in whole dB, 0 to 30")->required();
        m_choice.AddTo(*command);
        command->footer(kNothingReadBack);
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::string message;
        const auto level = ReadBoundedInteger(m_text, kMinLevel, kMaxLevel, &message);
        if (!level) {
            io.err << "dravix-cli: level: " << message << '\n';
            return kExitUsage;
        }
        return WriteToChosenAttenuator(
            m_choice.Choice(),
            {"the level report", "level " + std::to_string(*level) + " dB",
             [&](DeviceHandle device) { return WriteLevel(device, *level); }},
            io);
    }

private:
    std::string m_text;
    DeviceChoiceOptions m_choice;
};

}  // namespace

std::unique_ptr<Command> MakeLevelCommand() {
    return std::make_unique<LevelCommand>();
}
