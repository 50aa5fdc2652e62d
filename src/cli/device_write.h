// The one road of every command that writes: choose the attenuator, open it, write one report,
// close it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/alias_choice.h"
#include "cli/command.h"
#include "device/device_selection.h"
#include "device/output_reports.h"

struct DeviceWrite {
    std::string command;           ///< the command, as JSON names it: "level"
    nlohmann::ordered_json value;  ///< its value, as JSON gives it: 12, "on"
    std::string report;            ///< names the report in a failure: "the level report"
    std::string sent;              ///< what the confirmation says was sent: "level 12 dB"
    OutputReport output;           ///< written once through the output-report operation
};

/// Tells the user why `given` (the choice as the user gave it, before its alias was resolved)
/// chose nothing from `attached` (ChooseAttenuator's `chosen`), with the attached attenuators
/// beneath, and returns kExitUsage for an ambiguous choice, kExitDeviceFailed otherwise. An
/// alias is named with its serial number and the file it comes from.
int ReportChoiceFailure(const CommandStreams& io, const ChoiceResult& chosen,
                        const DeviceChoice& given, const std::vector<AttachedAttenuator>& attached);

/// Chooses, opens and writes, telling the user on `io.err` what failed and on `io.out` what was
/// sent. Under --json the outcome is one object on `io.out`: the command, its value, the
/// device's index, path and serial number, the report's bytes in hex and whether it was
/// written (with an "error" member when it was not), or an error object when no write was
/// tried. Returns the exit status: kExitUsage when the choice is ambiguous, kExitDeviceFailed
/// when none is attached, none matches, the open fails or the write fails.
int WriteToChosenAttenuator(const DeviceChoice& choice, const DeviceWrite& write,
                            const CommandStreams& io);

/// As WriteToChosenAttenuator for several choices: every attenuator is chosen and opened first,
/// then each writes the report on a writer thread of its own, all at the same moment. The text
/// has a line per attenuator; under --json one object with the command, its value, "devices"
/// (each as WriteToChosenAttenuator gives it, without the command) and "written" (all were).
/// kExitDone only when every write was taken; kExitUsage also when an attenuator is named twice.
int WriteToSeveralAttenuators(const std::vector<DeviceChoice>& choices, const DeviceWrite& write,
                              const CommandStreams& io);
