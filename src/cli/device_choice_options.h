// The options that say which attenuator a command talks to, for every such command.
#pragma once

#include <string>

#include "device/device_choice.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

class DeviceChoiceOptions {
public:
    /// Adds --path, --serial and --index to `command`; at most one of them may be given. An
    /// empty path and an index that is no whole number from 0 up fail the parse with the
    /// tool's own message.
    void AddTo(CLI::App& command);

    /// What the parsed command line chose; no key when none of the options was given.
    DeviceChoice Choice() const;

private:
    std::string m_path;
    std::string m_serial;
    std::string m_index;
    CLI::Option* m_pathOption = nullptr;
    CLI::Option* m_serialOption = nullptr;
    CLI::Option* m_indexOption = nullptr;
};
