// A command of the tool (`list`, `level`, ...). Each command is a class in its own file that adds
// its subcommand to the parser and runs once the whole command line has parsed; the tool's
// dispatcher knows them only through MakeCommands.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_aliases.h"

namespace CLI {
class App;
}

struct ServeConfig;

struct CommandStreams {
    std::ostream& out;
    std::ostream& err;
    const std::string& program;  ///< how messages name the tool: "dravix-cli"
    bool json = false;           ///< the command has --json: results and errors as JSON on `out`
    /// The configuration file as read (the default file or --config's), null for none read.
    const ServeConfig* config = nullptr;
    /// Added to the state record's directory name (CliProgram::stateVariant).
    std::string_view stateVariant = {};
    /// CliProgram::serveStopped.
    std::function<void()> serveStopped = {};

    /// The attenuators' names from the configuration; none without one.
    const DeviceAliases& Aliases() const;
};

class Command {
public:
    virtual ~Command() = default;

    /// Adds the command's subcommand, with its arguments, options and help, to `tool` and
    /// returns it. The parsed values land in the command's own members.
    virtual CLI::App* AddTo(CLI::App& tool) = 0;

    /// Runs the command after the whole command line has parsed; returns the exit status.
    virtual int Run(const CommandStreams& io) = 0;
};

/// A command by the name its subcommand takes, and how to make it.
struct CommandEntry {
    std::string_view name;
    std::unique_ptr<Command> (*make)();
};

/// Every command of the tool, in the order the help lists them (command_list.cpp). A command
/// is made only when a line needs its parser: building every parser costs a one-shot command
/// more than its own work.
const std::vector<CommandEntry>& CommandTable();

/// Every command of the tool, made, in the table's order.
std::vector<std::unique_ptr<Command>> MakeCommands();

/// The help text's note for commands that write: the device is write-only.
extern const char* const kNothingReadBack;
