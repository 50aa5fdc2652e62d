// The options that say which attenuator a command talks to, for every such command.
#pragma once

#include <string>
#include <vector>

#include "device/device_choice.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

class DeviceChoiceOptions {
public:
    enum class Count {
        One,      ///< each option at most once
        Several,  ///< the one option given as often as wanted, naming several attenuators
    };

    /// Adds --path, --serial and --index to `command`; at most one of them may be given. An
    /// empty path and an index that is no whole number from 0 up fail the parse with the
    /// tool's own message.
    void AddTo(CLI::App& command, Count count = Count::One);

    /// What the parsed command line chose; no key when none of the options was given.
    DeviceChoice Choice() const;

    /// Under Count::Several: a choice per value given, in order; one without a key when none
    /// was given.
    std::vector<DeviceChoice> Choices() const;

private:
    std::vector<std::string> m_paths;
    std::vector<std::string> m_serials;
    std::vector<std::string> m_indexes;
    std::string m_path;
    std::string m_serial;
    std::string m_index;
    CLI::Option* m_pathOption = nullptr;
    CLI::Option* m_serialOption = nullptr;
    CLI::Option* m_indexOption = nullptr;
};
