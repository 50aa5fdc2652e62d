// The tool's entry point, apart from the process so that tests run it in process.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/serve_config.h"

/// How the tool names itself in its messages, usage lines and version, and how wide its help
/// text may run.
struct CliProgram {
    std::string name = "dravix-cli";
    std::size_t width = 80;  ///< columns the help's closing notes are wrapped to
    /// The configuration file read when --config names none; a missing one is no error.
    std::string configFile = DefaultServeConfigPath();
    /// Added to the name of the user's state directory (state::UserStateDirectory): "-sim"
    /// keeps the simulated bench's record apart from the one of real attenuators.
    std::string stateVariant = {};
    /// Runs once `serve` has stopped on SIGINT or SIGTERM and no client hears anything more.
    std::function<void()> serveStopped = {};
};

/// Runs one command line (`args` without the program name) against the linked HID library and
/// the aliases of the configuration file (`--config FILE`, anywhere on the line, or the program's
/// default file), and
/// returns the exit status: 0 done, 1 the device failed, 2 a usage or validation error. Help,
/// version and listings go to `out`, errors and usage to `err`; under --json results and
/// errors are JSON on `out`. Nothing is written to a device unless the whole command line is
/// valid.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const CliProgram& program = {});

/// The command that `args` runs ("serve"), wherever the device choice stands; empty when it
/// names none.
std::string CliCommand(const std::vector<std::string>& args);

/// The columns of the terminal on standard output; $COLUMNS, else 80, when it is no terminal.
std::size_t TerminalWidth();

/// Whether standard error is a terminal, where a running command may show its progress.
bool StandardErrorIsTerminal();
