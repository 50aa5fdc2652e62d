// What the timed commands (ramp, hop, play) share: the options of a run and the one road that
// chooses and opens the attenuators, runs a sequence on them through their writer threads and
// reports how it went.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "device/device_choice.h"
#include "sequence/engine.h"
#include "sequence/run_text.h"
#include "sequence/sequence.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

/// --repeat, --forever, --idle, --at-end, --log, --dry-run and --json, and the help's closing
/// note.
class SequenceRunOptions {
public:
    void AddTo(CLI::App& command);

    /// The engine's options as given, or empty with `message` saying what is wrong.
    std::optional<seq::RunOptions> Read(std::string* message) const;

    /// The log file to write every write to; empty for none.
    const std::string& LogPath() const { return m_log; }

    /// --dry-run: the planned steps are printed and nothing is written.
    bool DryRun() const { return m_dryRun; }

private:
    std::string m_repeat;
    std::string m_idle;
    std::string m_atEnd;
    std::string m_log;
    bool m_forever = false;
    bool m_dryRun = false;
    CLI::Option* m_repeatOption = nullptr;
    CLI::Option* m_atEndOption = nullptr;
};

/// --path, --serial and --index, each as often as wanted: the attenuators that move in
/// lockstep, in the order path, serial, index. None given: the only attached attenuator.
class DeviceListOptions {
public:
    /// `group` heads the options in the help; empty for the lockstep commands' heading.
    void AddTo(CLI::App& command, const std::string& group = {});
    /// Empty when an index is no whole number from 0 up (`message` says so).
    std::optional<std::vector<DeviceChoice>> Choices(std::string* message) const;
    /// How many attenuators the options name; 0 when none was given.
    std::size_t Count() const { return m_paths.size() + m_serials.size() + m_indexes.size(); }

private:
    std::vector<std::string> m_paths;
    std::vector<std::string> m_serials;
    std::vector<std::string> m_indexes;
};

/// Chooses and opens one attenuator per choice (one per column of `sequence`), runs it and
/// prints the summary, as text or under --json as one object. SIGINT (Ctrl+C), SIGTERM and
/// SIGHUP (on Windows the console's stop events) stop the run at once, even in the middle of a
/// dwell; the at-end level is written and the summary printed, and a second one while that goes
/// on ends the program at once. Every acknowledged write goes into the user's state record as it
/// is made. Returns kExitDone when every write was taken, kExitDeviceFailed when a choice, an open
/// or any write failed, kExitUsage for an ambiguous choice or an unwritable log, and after a stop
/// 128 + the signal's number (kExitInterrupted for Ctrl+C).
int RunSequenceOnAttenuators(const std::string& command, const seq::Sequence& sequence,
                             const std::vector<DeviceChoice>& choices,
                             const SequenceRunOptions& options, const CommandStreams& io);

/// The progress line's text (seq::ProgressText).
using seq::ProgressText;

/// `built` (one attenuator's sequence) on every attenuator `devices` names, in lockstep, through
/// RunSequenceOnAttenuators. What the builder or the options refused is a usage error of
/// `command`.
int RunInLockstep(const std::string& command, const seq::Checked<seq::Sequence>& built,
                  const DeviceListOptions& devices, const SequenceRunOptions& options,
                  const CommandStreams& io);
