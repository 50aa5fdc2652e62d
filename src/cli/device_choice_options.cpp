#include "cli/device_choice_options.h"

#include <CLI/CLI.hpp>

#include "cli/value_rules.h"

void DeviceChoiceOptions::AddTo(CLI::App& command) {
    m_pathOption = command
                       .add_option("--path", m_path,
                                   "The attenuator with this device path (letter case of A to "
                                   "Z ignored), as `list` shows it")
                       ->type_name("PATH")
                       ->check(CLI::Validator(
                           [](const std::string& path) {
                               return path.empty() ? std::string(
                                                         "an empty path names no "
                                                         "attenuator; `list` shows "
                                                         "their paths.")
                                                   : std::string();
                           },
                           ""));
    m_serialOption =
        command.add_option("--serial", m_serial, "The attenuator with this serial number")
            ->type_name("SERIAL");
    m_indexOption =
        command
            .add_option("--index", m_index,
                        "The attenuator at this index of `list` (it changes as devices come "
                        "and go)")
            ->type_name("INDEX")
            ->check(CLI::Validator(
                [](const std::string& text) {
                    std::string message;
                    return ReadIndex(text, &message) ? std::string() : message;
                },
                ""));
    m_pathOption->excludes(m_serialOption)->excludes(m_indexOption);
    m_serialOption->excludes(m_indexOption);
    for (CLI::Option* option : {m_pathOption, m_serialOption, m_indexOption}) {
        option->group(
            "Device choice, before or after the command (default: the only attached "
            "attenuator)");
    }
}

DeviceChoice DeviceChoiceOptions::Choice() const {
    DeviceChoice choice;
    if (m_pathOption->count() > 0) {
        choice.path = m_path;
    }
    if (m_serialOption->count() > 0) {
        choice.serial = m_serial;
    }
    if (m_indexOption->count() > 0) {
        std::string unused;
        choice.index = ReadIndex(m_index, &unused);
    }
    return choice;
}
