#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/device_write.h"
#include "device/output_reports.h"

namespace {

class SwitchingCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command = tool.add_subcommand("switching", "Turn switching on or off");
        command->add_option("STATE", m_state, "on or off")
            ->required()
            ->check(CLI::IsMember({"on", "off"}));
        m_choice.AddTo(*command);
        command->footer(kNothingReadBack);
        return command;
    }

    int Run(const CommandStreams& io) override {
        const bool on = m_state == "on";
        return WriteToChosenAttenuator(
            m_choice.Choice(),
            {"the switching report", std::string("switching ") + (on ? "on" : "off"),
             [on](DeviceHandle device) { return WriteSwitching(device, on); }},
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
