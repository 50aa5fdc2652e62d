/*
 * Defines the three mutually exclusive options that pick an attenuator and turns what was parsed
 * into DeviceChoice values. AddTo binds each option to a single string or, under Count::Several,
 * to a list, which CLI11 fills during the parse. Afterwards Choice reads the single strings and
 * Choices the lists, so the count given to AddTo decides which of the two to call.
 */
#include "cli/device_choice_options.h"

#include <CLI/CLI.hpp>

#include "cli/value_rules.h"

namespace {

// The option bound to `single`, or under Count::Several to `several`, one value an occurrence.
CLI::Option* AddKey(CLI::App& command, DeviceChoiceOptions::Count count, const char* name,
                    const char* help, std::string& single, std::vector<std::string>& several) {
    if (count == DeviceChoiceOptions::Count::One) {
        return command.add_option(name, single, help);
    }
    // Each occurrence takes exactly one word and TakeAll keeps them all: `--index 0 --index 1 12`
    // yields two indexes and leaves 12 to the command's own arguments. Without the limit, the list
    // could swallow that 12.
    return command.add_option(name, several, help)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
}

}  // namespace

void DeviceChoiceOptions::AddTo(CLI::App& command, Count count) {
    m_pathOption = AddKey(command, count, "--path",
                          "The attenuator with this device path (letter case of A to Z ignored), "
                          "as `list` shows it",
                          m_path, m_paths)
                       ->type_name("PATH")
                       ->check(CLI::Validator(
                           [](const std::string& path) {
                               // CLI11 reads an empty string from a validator as acceptance and
                               // any other as the error text.
                               return path.empty() ? std::string(
                                                         "an empty path names no "
                                                         "attenuator; `list` shows "
                                                         "their paths.")
                                                   : std::string();
                           },
                           ""));
    m_serialOption = AddKey(command, count, "--serial", "The attenuator with this serial number",
                            m_serial, m_serials)
                         ->type_name("SERIAL");
    m_indexOption = AddKey(command, count, "--index",
                           "The attenuator at this index of `list` (it changes as devices come "
                           "and go)",
                           m_index, m_indexes)
                        ->type_name("INDEX")
                        ->check(CLI::Validator(
                            [](const std::string& text) {
                                // The index is only tested here and stays stored as typed; Choice
                                // and Choices convert it again.
                                std::string message;
                                return ReadIndex(text, &message) ? std::string() : message;
                            },
                            ""));
    // CLI11 applies an exclusion in both directions, so these three calls cover every pair.
    // Repeating one and the same option is not affected.
    m_pathOption->excludes(m_serialOption)->excludes(m_indexOption);
    m_serialOption->excludes(m_indexOption);
    for (CLI::Option* option : {m_pathOption, m_serialOption, m_indexOption}) {
        option->group(count == Count::One
                          ? "Device choice, before or after the command (default: the only "
                            "attached attenuator)"
                          : "Device choice, before or after the command (default: the only "
                            "attached attenuator); one of them as often as wanted writes to "
                            "every attenuator it names at the same moment");
    }
}

DeviceChoice DeviceChoiceOptions::Choice() const {
    DeviceChoice choice;
    // The counts decide, not the strings: `--serial ""` still gives a choice with an empty serial,
    // instead of looking as if no option had been typed.
    if (m_pathOption->count() > 0) {
        choice.path = m_path;
    }
    if (m_serialOption->count() > 0) {
        choice.serial = m_serial;
    }
    if (m_indexOption->count() > 0) {
        // The option's check has already accepted this text during the parse, so no message is
        // expected.
        std::string unused;
        choice.index = ReadIndex(m_index, &unused);
    }
    return choice;
}

std::vector<DeviceChoice> DeviceChoiceOptions::Choices() const {
    std::vector<DeviceChoice> choices;
    // Since the options exclude each other, at most one of the three loops adds anything. `--index
    // 0 --index 2` gives two choices with only the index set, in the order typed, and a repeated
    // value is kept twice.
    for (const std::string& path : m_paths) {
        choices.push_back({path, std::nullopt, std::nullopt});
    }
    for (const std::string& serial : m_serials) {
        choices.push_back({std::nullopt, serial, std::nullopt});
    }
    for (const std::string& text : m_indexes) {
        std::string unused;
        choices.push_back({std::nullopt, std::nullopt, ReadIndex(text, &unused)});
    }
    // With no option given, one choice without any key stands for the default device, so callers
    // always get at least one element.
    if (choices.empty()) {
        choices.emplace_back();
    }
    return choices;
}
