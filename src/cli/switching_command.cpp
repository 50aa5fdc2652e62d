/*
 * Implements the `switching` command: `Run` reads the state word, turns it into one report and
 * passes that, with the words to describe it, to the shared device write, so a word that cannot be
 * read ends the command before any device is written to.
 */
#include <CLI/CLI.hpp>

#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/device_write.h"
#include "cli/exit_status.h"
#include "cli/value_rules.h"
#include "device/output_reports.h"

namespace {

class SwitchingCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command = tool.add_subcommand("switching", "Turn switching on or off");
        command->add_option("STATE", m_state, "on, off, 1 or 0, in any letter case")
            ->type_name("")
            ->required();
        AddJsonFlag(*command);
        m_choice.AddTo(*command);
        command->footer(kNothingReadBack);
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::string message;
        const auto on = ReadOnOff(m_state, &message);
        // Tests whether a state was read, not which one: `off` gives an optional that holds false
        // and passes, and only `*on` below tells the two apart.
        if (!on) {
            return ReportFailure(io, kExitUsage, failure::kValue, "switching: " + message);
        }
        const char* state = *on ? "on" : "off";
        return WriteToChosenAttenuator(
            m_choice.Choice(),
            {"switching", state, "the switching report", std::string("switching ") + state,
             MakeSwitchingReport(*on)},
            io);
    }

private:
    std::string m_state;
    DeviceChoiceOptions m_choice;
};

}  // namespace

std::unique_ptr<Command> MakeSwitchingCommand() {
    return std::make_unique<SwitchingCommand>();
}
