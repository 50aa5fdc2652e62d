// The CLI's part in the state record: every successful write goes into the user's record at
// once (the CLI makes one write per run, a sequence its last step per attenuator), so `last`
// can show it later.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli/command.h"
#include "device/device_selection.h"
#include "state/state_record.h"

/// What a CLI write of `command` ("level", "steps", "switching") with `value` (12, "on") to
/// `device` sets, written now by this user.
state::AttenuatorState CliWritten(const AttachedAttenuator& device, const std::string& command,
                                  const nlohmann::ordered_json& value);

/// Takes `written` into the user's record and replaces it on the disk. Trouble (no home, a
/// damaged record, a file that cannot be written) is one line on io.err; the writes themselves
/// stand.
void RecordCliWrites(const std::vector<state::AttenuatorState>& written, const CommandStreams& io);
