// The tool's commands, each defined in its own file.
#pragma once

#include "cli/command.h"

std::unique_ptr<Command> MakeListCommand();
std::unique_ptr<Command> MakeLevelCommand();
std::unique_ptr<Command> MakeStepsCommand();
std::unique_ptr<Command> MakeSwitchingCommand();
std::unique_ptr<Command> MakeRampCommand();
std::unique_ptr<Command> MakeHopCommand();
std::unique_ptr<Command> MakePlayCommand();
std::unique_ptr<Command> MakeLastCommand();
std::unique_ptr<Command> MakeServeCommand();
