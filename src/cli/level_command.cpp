/*
 * Reads one attenuation level as text and writes it to the chosen attenuators. AddTo binds the
 * argument and the device options to members, which the command-line parse fills; Run then turns
 * the text into a number and hands one ready-made write to the code for one device or for several.
 * The level is checked before a device is chosen, so a bad value ends with the usage status and
 * nothing written.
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

class LevelCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        const std::string range = std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel);
        CLI::App* command = tool.add_subcommand("level", "Set the attenuation, " + range + " dB");
        command
            ->add_option("N", m_text,
                         "The level in dB: a whole number from " + range +
                             ", in any decimal form (12, +12, 12.0 and 1.2E1 are all 12 dB)")
            ->type_name("")
            ->required();
        AddJsonFlag(*command);
        m_choice.AddTo(*command, DeviceChoiceOptions::Count::Several);
        command->footer(kNothingReadBack);
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::string message;
        const auto level = ReadWholeNumber(m_text, kMinLevel, kMaxLevel, &message);
        if (!level) {
            return ReportFailure(io, kExitUsage, failure::kValue, "level: " + message);
        }
        const DeviceWrite write{"level", *level, "the level report",
                                "level " + std::to_string(*level) + " dB", MakeLevelReport(*level)};
        const auto choices = m_choice.Choices();
        // A single choice goes through the one-device path and other counts through the path for
        // several; both get the same write.
        return choices.size() == 1 ? WriteToChosenAttenuator(choices[0], write, io)
                                   : WriteToSeveralAttenuators(choices, write, io);
    }

private:
    std::string m_text;
    DeviceChoiceOptions m_choice;
};

}  // namespace

std::unique_ptr<Command> MakeLevelCommand() {
    return std::make_unique<LevelCommand>();
}
