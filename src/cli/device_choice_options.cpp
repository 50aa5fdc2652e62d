#include "cli/device_choice_options.h"

#include <CLI/CLI.hpp>

void DeviceChoiceOptions::AddTo(CLI::App& command) {
    m_pathOption = command.add_option("--path", m_path,
                                      "The attenuator with this device path (letter case of A to "
                                      "Z ignored), as `list` shows it");
    m_serialOption =
        command.add_option("--serial", m_serial, "The attenuator with this serial number");
    m_indexOption = command.add_option(
        "--index", m_index,
        "The attenuator at this index of `list` (it changes as devices come and go)");
    m_pathOption->excludes(m_serialOption)->excludes(m_indexOption);
    m_serialOption->excludes(m_indexOption);
    for (CLI::Option* option : {m_pathOption, m_serialOption, m_indexOption}) {
        option->group("Device choice (default: the only attached attenuator)");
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
        choice.index = m_index;
    }
    return choice;
}
