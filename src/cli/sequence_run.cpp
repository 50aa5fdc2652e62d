#include "cli/sequence_run.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "cli/attenuator_listing.h"
#include "cli/choice_text.h"
#include "cli/cli.h"
#include "cli/cli_state.h"
#include "cli/command_output.h"
#include "cli/device_write.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/terminal_line.h"
#include "cli/value_rules.h"
#include "device/attenuator_writer.h"
#include "device/device_path.h"
#include "device/device_selection.h"
#include "device/value_ranges.h"
#include "sequence/writer_target.h"

// The help's closing note of the timed commands.
constexpr char kSequenceFooter[] =
    "Each step is written at its planned time from the start on a monotonic clock, so that "
    "errors never add up; a step whose time has passed is written at once and counted late. "
    "Ctrl+C stops at the next step boundary (exit status 130), writing the --at-end level. "
    "Exit status 0 means every write was taken by the devices; nothing is read back.";

namespace {

using std::chrono::duration;
using std::chrono::nanoseconds;

const std::string kDwellRange = "from " + std::to_string(seq::kMinDwell.count()) + " to " +
                                std::to_string(seq::kMaxDwell.count());

// The run's stop request: set by SIGINT, read by the engine at each step boundary.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

// SIGINT stops the run, not the process, for as long as the object lives.
class InterruptCatcher {
public:
    InterruptCatcher() {
        g_interrupted = false;
        m_previous = std::signal(SIGINT, OnInterrupt);
    }
    ~InterruptCatcher() { std::signal(SIGINT, m_previous == SIG_ERR ? SIG_DFL : m_previous); }
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

private:
    void (*m_previous)(int) = SIG_DFL;
};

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
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

struct Opened {
    AttachedAttenuator device;
    AttenuatorConnection connection;
};

// "dravix-cli: step 12 of 40, run 2 of 5, 3.2 s, 0 late" on a terminal's standard error, at most
// ten times a second so that a 1 ms sequence does not spend its time on the terminal.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, std::size_t steps, std::optional<unsigned> runs, bool shown)
        : m_err(err),
          m_steps(steps),
          m_runs(runs),
          m_shown(shown),
          m_line(shown && StandardErrorTakesEraseCodes()) {}

    void Update(std::uint64_t run, std::size_t step, const seq::Summary& soFar) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_shown ||
            (m_drawn && now - m_last < std::chrono::milliseconds(100) && step + 1 < m_steps)) {
            return;
        }
        m_last = now;
        m_drawn = true;
        std::string line = "step " + std::to_string(step + 1) + " of " + std::to_string(m_steps);
        if (!m_runs || *m_runs > 1) {
            line += ", run " + std::to_string(run + 1) +
                    (m_runs ? " of " + std::to_string(*m_runs) : std::string());
        }
        line += ", " + Fixed(Ms(now - soFar.begin) / 1000.0, 1) + " s, " +
                std::to_string(soFar.lateSteps + soFar.lateWrites) + " late";
        m_err << m_line.Draw(line) << std::flush;
    }

    void Clear() {
        if (m_drawn) {
            m_err << m_line.Clear() << std::flush;
        }
    }

private:
    std::ostream& m_err;
    std::size_t m_steps;
    std::optional<unsigned> m_runs;
    bool m_shown;
    bool m_drawn = false;
    std::chrono::steady_clock::time_point m_last;
    TerminalLine m_line;
};

nlohmann::ordered_json SummaryObject(const std::string& command, const seq::Summary& summary,
                                     const std::vector<std::unique_ptr<Opened>>& opened,
                                     bool interrupted) {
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
    object["planned_ms"] = Ms(summary.plannedEnd - summary.begin);
    object["elapsed_ms"] = Ms(summary.end - summary.begin);
    object["stopped"] = summary.stopped;
    object["interrupted"] = interrupted;
    object["unplugged"] = nlohmann::ordered_json::array();
    for (const std::size_t column : summary.unplugged) {
        object["unplugged"].push_back(opened[column]->device.path.value_or(""));
    }
    return object;
}

std::string SummaryText(const seq::Summary& summary,
                        const std::vector<std::unique_ptr<Opened>>& opened, bool interrupted) {
    const std::size_t attenuators = opened.size();
    const auto plural = [](std::uint64_t n, const std::string& word) {
        return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    };
    std::string text = interrupted ? "Stopped by Ctrl+C after " : "Ran ";
    text += plural(summary.steps, "step") + " (" + plural(summary.runs, "run") + ") on " +
            plural(attenuators, "attenuator") + ": " + plural(summary.writes, "write") + ", " +
            std::to_string(summary.failures) + " failed, " + std::to_string(summary.lateSteps) +
            " steps late, " + std::to_string(summary.lateWrites) + " writes late.\n";
    text += "Lateness p50 " + Fixed(Ms(summary.latenessP50), 3) + " ms, p99 " +
            Fixed(Ms(summary.latenessP99), 3) + " ms, max " + Fixed(Ms(summary.latenessMax), 3) +
            " ms; ended " + Fixed(Ms(summary.end - summary.plannedEnd), 3) +
            " ms after the planned " + Fixed(Ms(summary.plannedEnd - summary.begin) / 1000.0, 3) +
            " s.\n";
    for (const std::size_t column : summary.unplugged) {
        text += "Stopped because ";
        text += DeviceName(opened[column]->device);
        text += " was unplugged.\n";
    }
    return text;
}

}  // namespace

void SequenceRunOptions::AddTo(CLI::App& command) {
    m_repeatOption =
        command.add_option("--repeat", m_repeat, "Run the sequence N times (default 1)")
            ->type_name("N");
    CLI::Option* forever =
        command.add_flag("--forever", m_forever, "Run the sequence until Ctrl+C");
    forever->excludes(m_repeatOption);
    command.add_option("--idle", m_idle, "Wait MS milliseconds between runs (default 0)")
        ->type_name("MS");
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
    AddJsonFlag(command, "Print the run's summary as one JSON object");
    command.footer(kSequenceFooter);
}

std::optional<seq::RunOptions> SequenceRunOptions::Read(std::string* message) const {
    seq::RunOptions options;
    if (m_forever) {
        options.repetition.times = std::nullopt;
    } else if (m_repeatOption->count() > 0) {
        const auto times = ReadWholeNumber(m_repeat, 1, 999'999'999, message);
        if (!times) {
            *message = "--repeat: " + *message;
            return std::nullopt;
        }
        options.repetition.times = static_cast<unsigned>(*times);
    }
    if (!m_idle.empty()) {
        const auto idle =
            ReadWholeNumber(m_idle, 0, static_cast<int>(seq::kMaxDwell.count()), message);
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

void DeviceListOptions::AddTo(CLI::App& command) {
    const std::string group =
        "Attenuators, each option as often as wanted; they move in lockstep (default: the only "
        "attached attenuator)";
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
    if (choices.empty()) {
        choices.emplace_back();
    }
    return choices;
}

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
        const DeviceChoice choice = ResolveAlias(given, io.Aliases());
        const ChoiceResult chosen = ChooseAttenuator(attached, choice);
        if (chosen.error != ChoiceError::None) {
            return ReportChoiceFailure(io, chosen, choice, attached);
        }
        for (const auto& earlier : opened) {
            if (earlier->device.index == chosen.device.index) {
                return ReportFailure(io, kExitUsage, failure::kUsage,
                                     command + ": " + DeviceName(chosen.device) +
                                         " is named twice; each attenuator takes one column.");
            }
        }
        auto one = std::make_unique<Opened>();
        one->device = chosen.device;
        const auto error = one->connection.Open(chosen.device);
        if (error != AttenuatorConnection::OpenError::None) {
            return ReportFailure(io, kExitDeviceFailed, failure::kOpenFailed,
                                 OpenFailureText(error, chosen.device));
        }
        opened.push_back(std::move(one));
    }

    std::ofstream log;
    std::mutex logMutex;
    const auto begin = std::chrono::steady_clock::now();
    runOptions->begin = begin;
    if (!options.LogPath().empty()) {
        log.open(options.LogPath(), std::ios::out | std::ios::trunc);
        if (!log) {
            return ReportFailure(io, kExitUsage, failure::kValue,
                                 command + ": cannot write the log " + options.LogPath() + ".");
        }
        log << "run,step,device,level,planned_ms,start_ms,end_ms,ok\n";
        runOptions->record = [&](const seq::WriteRecord& record) {
            const Opened& one = *opened[record.column];
            const std::string device = one.device.path ? *one.device.path : std::string();
            std::lock_guard lock(logMutex);
            log << record.run + 1 << ','
                << (record.atEnd ? std::string("end") : std::to_string(record.step + 1)) << ','
                << CsvField(device) << ',' << record.level << ','
                << Fixed(Ms(record.planned - begin), 3) << ',' << Fixed(Ms(record.start - begin), 3)
                << ',' << Fixed(Ms(record.end - begin), 3) << ',' << (record.ok ? 1 : 0) << '\n';
        };
    }

    // The state record gets each attenuator's last level written, once the run is over.
    std::vector<std::optional<int>> lastLevels(opened.size());
    std::mutex lastMutex;
    runOptions->record = [&lastLevels, &lastMutex,
                          logged = std::move(runOptions->record)](const seq::WriteRecord& record) {
        if (record.ok) {
            const std::lock_guard lock(lastMutex);
            lastLevels[record.column] = record.level;
        }
        if (logged) {
            logged(record);
        }
    };

    ProgressLine progress(io.err, sequence.steps.size(), runOptions->repetition.times,
                          !io.json && StandardErrorIsTerminal());
    runOptions->progress = [&progress](std::uint64_t run, std::size_t step,
                                       const seq::Summary& soFar) {
        progress.Update(run, step, soFar);
    };
    runOptions->stop = &g_interrupted;

    seq::Checked<seq::RunResult> result;
    {
        InterruptCatcher catcher;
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
                    return ChooseAttenuator(ListAttenuators(), {path, std::nullopt, std::nullopt})
                               .error == ChoiceError::None;
                }));
            pointers.push_back(targets.back().get());
        }
        seq::SteadyClock clock;
        result = seq::Run(sequence, pointers, clock, *runOptions);
        // The writers go before the connections close: each has finished every write it took.
    }
    progress.Clear();
    if (!result) {
        return ReportFailure(io, kExitUsage, failure::kValue, command + ": " + result.error);
    }
    if (log.is_open()) {
        log.flush();
    }
    std::vector<state::AttenuatorState> recorded;
    for (std::size_t i = 0; i < opened.size(); ++i) {
        if (lastLevels[i]) {
            recorded.push_back(CliWritten(opened[i]->device, "level", *lastLevels[i]));
        }
    }
    RecordCliWrites(recorded, io);
    const seq::Summary& summary = result.value->summary;
    const bool interrupted = summary.stopped;
    if (io.json) {
        WriteJson(io.out, SummaryObject(command, summary, opened, interrupted));
        io.out << '\n';
    } else {
        io.out << SummaryText(summary, opened, interrupted);
    }
    if (interrupted) {
        return kExitInterrupted;
    }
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
    if (log.is_open() && !log) {
        return ReportFailure(
            io, kExitUsage, failure::kValue,
            command + ": the log " + options.LogPath() + " was not written in full.");
    }
    return kExitDone;
}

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
    return RunSequenceOnAttenuators(command, seq::Lockstep(*built.value, choices->size()), *choices,
                                    options, io);
}
