/*
 * Runs a sequence of timed levels on one or more attenuators and reports how it went. The option
 * classes turn the command line into run options and device choices; RunSequenceOnAttenuators
 * checks them, opens the devices, connects the log, the state record and the progress line as
 * callbacks, and lets seq::Run drive the writers. A column number means the same device in the
 * choices, the opened devices, the writers and the summary. The first stop signal goes through the
 * shared g_stop, which ends the run early but still leads to the at-end level and the summary.
 */
#include "cli/sequence_run.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "base/display_text.h"
#include "cli/attenuator_listing.h"
#include "cli/choice_text.h"
#include "cli/cli.h"
#include "cli/cli_state.h"
#include "cli/command_output.h"
#include "cli/device_write.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/run_log.h"
#include "cli/sequence_plan.h"
#include "cli/stop_signals.h"
#include "cli/terminal_line.h"
#include "cli/value_rules.h"
#include "device/attenuator_writer.h"
#include "device/device_path.h"
#include "device/device_selection.h"
#include "device/value_ranges.h"
#include "sequence/run_text.h"
#include "sequence/writer_target.h"

// The help's closing note of the timed commands.
constexpr char kSequenceFooter[] =
    "Each step is written at its planned time from the start on a monotonic clock, so that "
    "errors never add up; a step whose time has passed is written at once and counted late. "
    "Ctrl+C, SIGTERM and SIGHUP stop the run at once, even in the middle of a dwell, write the "
    "--at-end level and print the summary (exit status 128 + the signal: 130 for Ctrl+C); a "
    "second one while the at-end level is written leaves at once. "
    "Exit status 0 means every write was taken by the devices; nothing is read back.";

namespace {

using std::chrono::duration;
using std::chrono::nanoseconds;

const std::string kDwellRange = "from " + std::to_string(seq::kMinDwell.count()) + " to " +
                                std::to_string(seq::kMaxDwell.count());

// The run's stop request, which wakes the engine and the writers in the middle of a dwell. One
// run at a time has it.
seq::StopRequest g_stop;

double Ms(nanoseconds span) {
    return duration<double, std::milli>(span).count();
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A CSV field: quoted, with its quotes doubled, when it holds a comma, quote or line end.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    // The text a"b becomes "a""b" here.
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

// One chosen attenuator with its connection, which stays unopened under --dry-run. The list holds
// these by pointer, so the connections keep their addresses as it grows, and the position in the
// list is the sequence's column.
struct Opened {
    AttachedAttenuator device;
    AttenuatorConnection connection;
};

// "step 12 of 40, run 2 of 5, 3.2 s, 1 step late" on a terminal's standard error, drawn as the
// steps go by (at most ten times a second, so that a 1 ms sequence does not spend its time on the
// terminal) and by a thread of its own every 100 ms, so that the clock runs on through a long
// dwell. Everything the run prints on standard error meanwhile goes through Notice.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, std::size_t steps, std::optional<unsigned> runs, bool shown)
        : m_err(err),
          m_steps(steps),
          m_runs(runs),
          m_shown(shown),
          m_line(shown && StandardErrorTakesEraseCodes()) {}
    // Joins the ticker on each way out of the run, since destroying a std::thread that is still
    // joinable would end the program. A second Clear finds no thread and nothing drawn.
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Start() {
        if (!m_shown) {
            return;
        }
        m_ticker = std::thread([this] {
            std::unique_lock lock(m_mutex);
            // The wait gives up the mutex, so Update and Notice can run between ticks. It returns
            // true once Clear has set m_stopping, which ends the thread without waiting out the
            // tick.
            while (!m_wake.wait_for(lock, kTick, [this] { return m_stopping; })) {
                if (m_known) {
                    Draw(lock, std::chrono::steady_clock::now());
                }
            }
        });
    }

    void Update(std::uint64_t run, std::size_t step, const seq::Summary& soFar) {
        if (!m_shown) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(m_mutex);
        // The values are stored before the rate check, so a step that is not drawn now can still
        // appear at the ticker's next draw.
        m_run = run;
        m_step = step;
        m_begin = soFar.begin;
        m_lateSteps = soFar.lateSteps;
        m_known = true;
        // The last step of a run passes the limit: of 40 steps, step 39 (counted from 0) gives 40
        // < 40, which is false, and is drawn even 1 ms after the one before.
        if (m_drawn && now - m_last < std::chrono::milliseconds(100) && step + 1 < m_steps) {
            return;
        }
        Draw(lock, now);
    }

    // A line of its own on standard error: the progress line goes first and comes back at the
    // next draw.
    void Notice(const std::string& line) {
        // A stop can print while the ticker or a step is drawing; the mutex keeps the two texts
        // apart. The line must bring its own line end.
        const std::lock_guard lock(m_mutex);
        if (m_drawn) {
            m_err << m_line.Clear();
            m_drawn = false;
        }
        m_err << line << std::flush;
    }

    void Clear() {
        {
            // The flag changes under the mutex so that the ticker cannot check it and then miss
            // the wake-up. The lock is released before the join, because the ticker needs it to
            // leave its wait; holding it here would hang both threads.
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_known = false;
        }
        m_wake.notify_all();
        if (m_ticker.joinable()) {
            m_ticker.join();
        }
        const std::lock_guard lock(m_mutex);
        if (m_drawn) {
            m_err << m_line.Clear() << std::flush;
            m_drawn = false;
        }
    }

private:
    static constexpr auto kTick = std::chrono::milliseconds(100);

    void Draw(std::unique_lock<std::mutex>&, std::chrono::steady_clock::time_point now) {
        m_last = now;
        m_drawn = true;
        m_err << m_line.Draw(
                     ProgressText(m_run, m_step, m_steps, m_runs, now - m_begin, m_lateSteps))
              << std::flush;
    }

    std::ostream& m_err;
    std::size_t m_steps;
    std::optional<unsigned> m_runs;
    bool m_shown;
    // Guards the fields from m_stopping to m_last and the writes to m_err made by this class. The
    // constructor's values above do not change.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_known = false;
    bool m_drawn = false;
    std::uint64_t m_run = 0;
    std::size_t m_step = 0;
    std::size_t m_lateSteps = 0;
    seq::TimePoint m_begin;
    std::chrono::steady_clock::time_point m_last;
    std::thread m_ticker;
    TerminalLine m_line;
};

// The JSON form of the summary. An ordered object keeps the keys in the order they are set here,
// and the times are fractional milliseconds.
nlohmann::ordered_json SummaryObject(const std::string& command, const seq::Summary& summary,
                                     const std::vector<std::unique_ptr<Opened>>& opened,
                                     const std::optional<StopCause>& cause) {
    nlohmann::ordered_json object;
    object["command"] = command;
    object["attenuators"] = nlohmann::ordered_json::array();
    for (const auto& one : opened) {
        object["attenuators"].push_back(ListObject(one->device));
    }
    object["runs"] = summary.runs;
    object["steps"] = summary.steps;
    object["writes"] = summary.writes;
    object["failures"] = summary.failures;
    object["late_steps"] = summary.lateSteps;
    object["late_writes"] = summary.lateWrites;
    object["lateness_ms"] = {{"p50", Ms(summary.latenessP50)},
                             {"p99", Ms(summary.latenessP99)},
                             {"max", Ms(summary.latenessMax)}};
    // From the first write's start to the last's, of each step written to several attenuators;
    // null when no step was.
    object["skew_ms"] = summary.lockstepSteps > 0
                            ? nlohmann::ordered_json{{"p50", Ms(summary.skewP50)},
                                                     {"p99", Ms(summary.skewP99)},
                                                     {"max", Ms(summary.skewMax)}}
                            : nlohmann::ordered_json(nullptr);
    object["planned_ms"] = Ms(summary.plannedEnd - summary.begin);
    object["elapsed_ms"] = Ms(summary.end - summary.begin);
    object["stopped"] = summary.stopped;
    // Both are asked because a signal may come after the last step: the cause is then set although
    // the run was not cut short, and this stays false.
    object["interrupted"] = summary.stopped && cause.has_value();
    object["stopped_by"] = summary.stopped && cause ? nlohmann::ordered_json(CauseText(*cause))
                                                    : nlohmann::ordered_json(nullptr);
    object["stopped_mid_step"] = summary.stoppedMidStep;
    object["stopped_ms"] = summary.stopped
                               ? nlohmann::ordered_json(Ms(summary.stoppedAt - summary.begin))
                               : nlohmann::ordered_json(nullptr);
    object["unplugged"] = nlohmann::ordered_json::array();
    for (const std::size_t column : summary.unplugged) {
        object["unplugged"].push_back(opened[column]->device.path.value_or(""));
    }
    return object;
}

std::string SummaryText(const seq::Summary& summary,
                        const std::vector<std::unique_ptr<Opened>>& opened,
                        const std::optional<StopCause>& cause) {
    std::vector<std::string> names;
    for (const auto& one : opened) {
        names.push_back(DeviceName(one->device));
    }
    return seq::SummaryText(summary, opened.size(), cause ? CauseText(*cause) : std::string(),
                            names);
}

}  // namespace

// Must run before Read, which asks m_repeatOption and m_atEndOption for their counts. The numbers
// stay text here and are checked in Read.
void SequenceRunOptions::AddTo(CLI::App& command) {
    m_repeatOption =
        command.add_option("--repeat", m_repeat, "Run the sequence N times (default 1)")
            ->type_name("N");
    CLI::Option* forever =
        command.add_flag("--forever", m_forever, "Run the sequence until Ctrl+C");
    // The parser refuses the two together, so Read can test m_forever first without hiding a
    // --repeat.
    forever->excludes(m_repeatOption);
    command
        .add_option("--idle", m_idle,
                    "Wait this long between runs (default 0; with --repeat or --forever; a bare "
                    "number is ms; units ms, s, us: 500ms, 2s)")
        ->type_name("TIME");
    m_atEndOption = command
                        .add_option("--at-end", m_atEnd,
                                    "Set every attenuator to LEVEL dB once the sequence has "
                                    "ended or was stopped")
                        ->type_name("LEVEL");
    command
        .add_option("--log", m_log,
                    "Write every write to FILE as CSV: run, step, device, level, planned, start "
                    "and end (ms from the start), ok")
        ->type_name("FILE");
    command.add_flag("--dry-run", m_dryRun,
                     "Print the planned writes (time, attenuator, level) and the run's length; "
                     "choose the attenuators, but write nothing");
    AddJsonFlag(command, "Print the run's summary (under --dry-run the plan) as one JSON object");
    command.footer(kSequenceFooter);
}

std::optional<seq::RunOptions> SequenceRunOptions::Read(std::string* message) const {
    seq::RunOptions options;
    if (m_forever) {
        options.repetition.times = std::nullopt;
    } else if (m_repeatOption->count() > 0) {
        // The upper limit fits an unsigned of 32 bits, and the lower one keeps the run count from
        // being 0, which the plan's count minus one relies on.
        const auto times = ReadWholeNumber(m_repeat, 1, 999'999'999, message);
        if (!times) {
            *message = "--repeat: " + *message;
            return std::nullopt;
        }
        options.repetition.times = static_cast<unsigned>(*times);
    }
    if (!m_idle.empty()) {
        if (!m_forever && m_repeatOption->count() == 0) {
            *message =
                "--idle waits between runs, and one run has none: give --repeat N or "
                "--forever as well.";
            return std::nullopt;
        }
        const auto idle =
            ReadMilliseconds(m_idle, 0, static_cast<int>(seq::kMaxDwell.count()), message);
        if (!idle) {
            *message = "--idle: " + *message;
            return std::nullopt;
        }
        options.repetition.idle = seq::Milliseconds{*idle};
    }
    if (m_atEndOption->count() > 0) {
        const auto level = ReadWholeNumber(m_atEnd, kMinLevel, kMaxLevel, message);
        if (!level) {
            *message = "--at-end: " + *message;
            return std::nullopt;
        }
        options.atEnd = *level;
    }
    // The log and the summary take what they need, so that a run until stopped stays small.
    options.keepRecords = false;
    return options;
}

void DeviceListOptions::AddTo(CLI::App& command, const std::string& heading) {
    const std::string group =
        !heading.empty() ? heading
                         : "Attenuators, each option as often as wanted; they move in lockstep "
                           "(default: the only attached attenuator)";
    // Each occurrence takes exactly one value and the occurrences add up: --path A --path B gives
    // two entries. With no extra arguments allowed, a positional such as START that follows the
    // value is left for its own option.
    command
        .add_option("--path", m_paths, "An attenuator with this device path, as `list` shows it")
        ->type_name("PATH")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->group(group);
    command.add_option("--serial", m_serials, "An attenuator with this serial number")
        ->type_name("SERIAL")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->group(group);
    command.add_option("--index", m_indexes, "The attenuator at this index of `list`")
        ->type_name("INDEX")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false)
        ->group(group);
}

// The order is all paths, then all serial numbers, then all indexes, whatever the order on the
// command line: --index 0 --path A gives A first. The play command pairs its columns with the
// options in this order.
std::optional<std::vector<DeviceChoice>> DeviceListOptions::Choices(std::string* message) const {
    std::vector<DeviceChoice> choices;
    for (const std::string& path : m_paths) {
        if (path.empty()) {
            *message = "--path: an empty path names no attenuator; `list` shows their paths.";
            return std::nullopt;
        }
        choices.push_back({path, std::nullopt, std::nullopt});
    }
    for (const std::string& serial : m_serials) {
        choices.push_back({std::nullopt, serial, std::nullopt});
    }
    for (const std::string& text : m_indexes) {
        const auto index = ReadIndex(text, message);
        if (!index) {
            *message = "--index: " + *message;
            return std::nullopt;
        }
        choices.push_back({std::nullopt, std::nullopt, *index});
    }
    // No option at all gives one choice with nothing set, which stands for the only attached
    // attenuator; the list is therefore not empty on success.
    if (choices.empty()) {
        choices.emplace_back();
    }
    return choices;
}

// Ends in one exit status for the whole run. The checks that need no device come first, then all
// devices are opened, then the log is created, so a failure in the early steps leaves both the
// levels and an earlier log as they were.
int RunSequenceOnAttenuators(const std::string& command, const seq::Sequence& sequence,
                             const std::vector<DeviceChoice>& choices,
                             const SequenceRunOptions& options, const CommandStreams& io) {
    std::string message;
    auto runOptions = options.Read(&message);
    if (!runOptions) {
        return ReportFailure(io, kExitUsage, failure::kValue, command + ": " + message);
    }
    if (auto problem = seq::CheckSequence(sequence)) {
        return ReportFailure(io, kExitUsage, failure::kValue, command + ": " + *problem);
    }
    if (auto problem = seq::CheckRepetition(runOptions->repetition)) {
        return ReportFailure(io, kExitUsage, failure::kValue, command + ": " + *problem);
    }

    // Every attenuator is chosen and opened before anything is written.
    const auto attached = ListAttenuators();
    std::vector<std::unique_ptr<Opened>> opened;
    for (const DeviceChoice& given : choices) {
        // The choice is resolved against the same listing that it is then looked up in. A failure
        // is reported with the choice as given, which the user recognises.
        const DeviceChoice choice = ResolveAlias(given, io.Aliases(), attached);
        const ChoiceResult chosen = ChooseAttenuator(attached, choice);
        if (chosen.error != ChoiceError::None) {
            return ReportChoiceFailure(io, chosen, given, attached);
        }
        for (const auto& earlier : opened) {
            // Indexes from one listing identify a device, so one named by its path and again by
            // its serial number or alias is caught. Two columns on one attenuator would overwrite
            // each other's levels.
            if (earlier->device.index == chosen.device.index) {
                // Only a profile has columns; ramp and hop name theirs with options.
                return ReportFailure(
                    io, kExitUsage, failure::kUsage,
                    command + ": " + DeviceName(chosen.device) + " is named twice" +
                        (command == "play" ? "; each attenuator takes one column." : "."));
            }
        }
        auto one = std::make_unique<Opened>();
        one->device = chosen.device;
        // A dry run takes the device as chosen without opening it, so it also plans for one that
        // could not be opened.
        const auto error = options.DryRun() ? AttenuatorConnection::OpenError::None
                                            : one->connection.Open(chosen.device);
        if (error != AttenuatorConnection::OpenError::None) {
            return ReportFailure(io, kExitDeviceFailed, failure::kOpenFailed,
                                 OpenFailureText(error, chosen.device));
        }
        opened.push_back(std::move(one));
    }

    // The plan returns before the log is opened, so --log creates or replaces nothing here.
    if (options.DryRun()) {
        std::vector<AttachedAttenuator> devices;
        for (const auto& one : opened) {
            devices.push_back(one->device);
        }
        return ReportPlan(command, sequence, devices, *runOptions, io);
    }

    RunLog log;
    std::mutex logMutex;
    // The same instant is the origin for the engine and for the log, so the planned and the
    // measured times in a row can be subtracted from each other.
    const auto begin = std::chrono::steady_clock::now();
    runOptions->begin = begin;
    if (!options.LogPath().empty()) {
        std::string why;
        if (!log.Open(options.LogPath(), &why)) {
            return ReportFailure(io, kExitUsage, failure::kValue,
                                 command + ": cannot write the log " +
                                     DisplayText(options.LogPath()) +
                                     (why.empty() ? "" : ": " + why) + ".");
        }
        // The columns must match the order in which the record callback below writes its fields.
        log.Stream() << "run,step,device,level,planned_ms,start_ms,end_ms,ok\n";
        runOptions->record = [&](const seq::WriteRecord& record) {
            const Opened& one = *opened[record.column];
            const std::string device = one.device.path ? *one.device.path : std::string();
            std::lock_guard lock(logMutex);
            // Runs and steps count from 0 in the record and from 1 in the log; the at-end write
            // has no step number and says "end".
            log.Stream() << record.run + 1 << ','
                         << (record.atEnd ? std::string("end") : std::to_string(record.step + 1))
                         << ',' << CsvField(device) << ',' << record.level << ','
                         << Fixed(Ms(record.planned - begin), 3) << ','
                         << Fixed(Ms(record.start - begin), 3) << ','
                         << Fixed(Ms(record.end - begin), 3) << ',' << (record.ok ? 1 : 0) << '\n';
        };
    }

    // The state record follows every acknowledged write as it is made, so that `last` is true
    // however the run ends.
    RunRecord stateRecord(io);
    runOptions->written = [&stateRecord, &opened](const seq::WriteRecord& record) {
        if (record.ok) {
            stateRecord.NoteLevel(opened[record.column]->device, record.level);
        }
    };

    ProgressLine progress(io.err, sequence.steps.size(), runOptions->repetition.times,
                          !io.json && StandardErrorIsTerminal());
    runOptions->progress = [&progress](std::uint64_t run, std::size_t step,
                                       const seq::Summary& soFar) {
        progress.Update(run, step, soFar);
    };
    // The request is global and keeps its state, so it is reset before the signals are taken over.
    // Resetting later could wipe out a stop that had just come.
    g_stop.Reset();
    runOptions->stop = &g_stop.Flag();

    // The first stop wakes the run at once, wherever it is; the at-end level is written and the
    // summary printed. A second one, while that is under way (a stalled attenuator may hold the
    // at-end write for seconds), leaves at once with what the record has.
    std::mutex causeMutex;
    std::optional<StopCause> cause;
    const std::string prefix = io.program + ": " + command + ": ";
    const std::string atEndText =
        runOptions->atEnd ? "the --at-end level (" + std::to_string(*runOptions->atEnd) + " dB)"
                          : std::string();
    // The cause is stored before the request, so the code that sees the run stopped finds it set.
    // The notice comes last, so a slow terminal does not delay the stop.
    const auto first = [&](StopCause stop) {
        {
            const std::lock_guard lock(causeMutex);
            cause = stop;
        }
        g_stop.Request();
        progress.Notice(prefix + CauseText(stop) + ": stopping" +
                        (atEndText.empty() ? std::string() : ", writing " + atEndText) +
                        "; again to leave at once.\n");
    };
    const auto again = [&](StopCause stop) {
        progress.Notice(prefix + CauseText(stop) + " again: leaving at once" +
                        (atEndText.empty() ? std::string(", without the summary.\n")
                                           : "; " + atEndText + " may not have been written.\n"));
        // The state is written here because _Exit runs no destructors and need not flush open
        // streams.
        stateRecord.Flush();
        std::_Exit(ExitStatusOf(stop));
    };

    seq::Checked<seq::RunResult> result;
    bool logged = true;
    {
        // Declared first in this block and so destroyed last: a stop is handled by the two
        // callbacks while the writers start, run and finish.
        const StopSignals signals(first, again);
        std::vector<std::unique_ptr<AttenuatorWriter>> writers;
        std::vector<std::unique_ptr<seq::WriterTarget>> targets;
        std::vector<seq::Target*> pointers;
        for (const auto& one : opened) {
            writers.push_back(std::make_unique<AttenuatorWriter>(one->connection.Handle()));
            // A write that fails on an unplugged device ends the run at the next boundary
            // rather than failing every step to the end.
            std::string path = one->device.path.value_or("");
            targets.push_back(
                std::make_unique<seq::WriterTarget>(*writers.back(), [path = std::move(path)] {
                    // Lists the devices afresh and looks for the path: finding it means that the
                    // attenuator is still attached and the write failed for another reason.
                    return ChooseAttenuator(ListAttenuators(), {path, std::nullopt, std::nullopt})
                               .error == ChoiceError::None;
                }));
            pointers.push_back(targets.back().get());
        }
        // The clock shares the stop request, so a stop cuts short a wait in the middle of a dwell.
        seq::SteadyClock clock(&g_stop);
        progress.Start();
        result = seq::Run(sequence, pointers, clock, *runOptions);
        progress.Clear();
        // The writers go before the connections close: each has finished every write it took.
        // The summary is printed before the stops are let go, so that one that comes now still
        // ends the program as a stop does rather than by the signal's default.
        writers.clear();
        if (!result) {
            return ReportFailure(io, kExitUsage, failure::kValue, command + ": " + result.error);
        }
        stateRecord.Finish();
        // The run has written; its log takes the earlier one's place, however it ended.
        logged = !log.IsOpen() || log.Commit();
        // Held while the summary and the exit status are made, so both see the same cause even if
        // a signal comes in between.
        const std::lock_guard lock(causeMutex);
        const seq::Summary& summary = result.value->summary;
        if (io.json) {
            WriteJson(io.out, SummaryObject(command, summary, opened, cause));
            io.out << '\n';
        } else {
            io.out << SummaryText(summary, opened, cause);
        }
        io.out.flush();
        // A stop decides the exit status ahead of failed writes, unplugged devices and a log that
        // was not written; the code below is for runs without one.
        if (cause) {
            return ExitStatusOf(*cause);
        }
    }
    const seq::Summary& summary = result.value->summary;
    // Should a device be gone with no write counted as failed, the status still says so, without a
    // message about 0 failed writes.
    if (!summary.unplugged.empty() && summary.failures == 0) {
        return kExitDeviceFailed;
    }
    if (summary.failures > 0) {
        if (!io.json) {
            io.err << io.program << ": " << summary.failures << " of " << summary.writes
                   << " writes failed.\n";
        }
        return kExitDeviceFailed;
    }
    if (!logged) {
        return ReportFailure(io, kExitUsage, failure::kValue,
                             command + ": the log " + DisplayText(options.LogPath()) +
                                 " was not written in full; an earlier file of that name is left "
                                 "as it was.");
    }
    return kExitDone;
}

// The last stage for commands that move their attenuators alike. It reports a sequence that could
// not be built, so a caller can pass on a builder's result without looking at it first.
int RunInLockstep(const std::string& command, const seq::Checked<seq::Sequence>& built,
                  const DeviceListOptions& devices, const SequenceRunOptions& options,
                  const CommandStreams& io) {
    if (!built) {
        return ReportFailure(io, kExitUsage, failure::kValue, command + ": " + built.error);
    }
    std::string message;
    const auto choices = devices.Choices(&message);
    if (!choices) {
        return ReportFailure(io, kExitUsage, failure::kValue, command + ": " + message);
    }
    // The sequence is given as many columns as there are choices, which is one when no device
    // option was given.
    return RunSequenceOnAttenuators(command, seq::Lockstep(*built.value, choices->size()), *choices,
                                    options, io);
}
