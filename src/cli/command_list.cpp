/*
 * Holds the one table that pairs each subcommand's name with the function that makes its command.
 * The dispatcher looks names up in it, and MakeCommands walks it to build them all.
 */
#include "cli/commands.h"

const char* const kNothingReadBack =
    "Nothing is read back: the attenuator is write-only, so no command can show its "
    "present level or settings. Exit status 0 means the report was written to the device.";

const std::vector<CommandEntry>& CommandTable() {
    // Built on the first call and shared by later ones, so references to its entries stay valid.
    static const std::vector<CommandEntry> table{
        {"list", MakeListCommand},   {"level", MakeLevelCommand},
        {"steps", MakeStepsCommand}, {"switching", MakeSwitchingCommand},
        {"ramp", MakeRampCommand},   {"hop", MakeHopCommand},
        {"play", MakePlayCommand},   {"last", MakeLastCommand},
        {"serve", MakeServeCommand},
    };
    return table;
}

std::vector<std::unique_ptr<Command>> MakeCommands() {
    std::vector<std::unique_ptr<Command>> commands;
    for (const CommandEntry& entry : CommandTable()) {
        commands.push_back(entry.make());
    }
    return commands;
}
