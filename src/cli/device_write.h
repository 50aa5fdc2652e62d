// The one road of every command that writes: choose the attenuator, open it, write one report,
// close it.
#pragma once

#include <functional>
#include <string>

#include "cli/command.h"
#include "cli/device_selection.h"

struct DeviceWrite {
    std::string report;  ///< names the report in a failure: "the level report"
    std::string sent;    ///< what the confirmation says was sent: "level 12 dB"
    /// Writes the report once through its output-report operation; true on success.
    std::function<bool(DeviceHandle)> write;
};

/// Chooses, opens and writes, telling the user on `io.err` what failed and on `io.out` what was
/// sent. Returns the exit status: kExitUsage when the choice is ambiguous, kExitDeviceFailed
/// when no device matches, the open fails or the write fails.
int WriteToChosenAttenuator(const DeviceChoice& choice, const DeviceWrite& write,
                            const CommandStreams& io);
