// --dry-run of the timed commands: what a run would write and when, with nothing written.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "device/device_selection.h"
#include "sequence/engine.h"
#include "sequence/sequence.h"

/// Prints every write `sequence` would make on `devices` (one per column, chosen but not
/// opened) under `options`: its time from the start of the run, the attenuator and the level,
/// the --at-end writes last, then the run's planned length. A run until stopped shows its first
/// repetition. Under --json one object whose "steps" is the array of the writes. Returns
/// kExitDone.
int ReportPlan(const std::string& command, const seq::Sequence& sequence,
               const std::vector<AttachedAttenuator>& devices, const seq::RunOptions& options,
               const CommandStreams& io);
