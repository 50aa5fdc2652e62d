// The tool's entry point, apart from the process so that tests run it in process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

/// Runs one command line (`args` without the program name) against the linked HID library and
/// returns the exit status: 0 done, 1 the device failed, 2 a usage or validation error. Help,
/// version and listings go to `out`, errors and usage to `err`. Nothing is written to a device
/// unless the whole command line is valid.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
