#include "cli/commands.h"

const char* const kNothingReadBack =
    "Nothing is read back: the attenuator is write-only, so no command can show its "
    "present level or settings. Exit status 0 means the report was written to the device.";

std::vector<std::unique_ptr<Command>> MakeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(MakeListCommand());
    commands.push_back(MakeLevelCommand());
    commands.push_back(MakeStepsCommand());
    commands.push_back(MakeSwitchingCommand());
    commands.push_back(MakeRampCommand());
    commands.push_back(MakeHopCommand());
    commands.push_back(MakePlayCommand());
    commands.push_back(MakeLastCommand());
    commands.push_back(MakeServeCommand());
    return commands;
}
