/*
 * Shows the record of what was last written to each attenuator, without opening a device. Run
 * settles on a directory, reads and parses the record file in it, and prints the result as one
 * JSON object or as text. For the text, SettingGroups gathers the settings that share a writer and
 * time, so an attenuator takes one line or several. A record that does not exist yet is an empty
 * one and not an error, while an unreadable or damaged one ends the command.
 */
#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "state/state_file.h"
#include "state/state_store.h"

namespace {

constexpr const char* kLastFooter =
    "The record holds what dravix-cli and dravix-cli serve last wrote to each attenuator, by "
    "serial number (by path for one without): the level, step count and switching state, each "
    "with who wrote it (user@host, a client's address:port, or \"sequence <address:port>\") and "
    "when (UTC); settings written apart are shown on lines of their own. It is what was written, "
    "not read back: the attenuator reports nothing, and it may "
    "have been power-cycled or set by another program since.\n"
    "Exit status: 0 when the record was read (or there is none yet), 1 when it is damaged or "
    "unreadable.";

// The settings written together, and when and by whom: "level 12 dB, step count 3; by
// ann@bench at 2026-05-01T09:30:00.250Z", one such group per write that is still in the record,
// oldest first.
std::vector<std::string> SettingGroups(const state::AttenuatorState& one) {
    // A vector keeps the groups in the order they are added: level, step count, switching. The
    // stable sort below preserves that order between groups with equal times.
    std::vector<std::pair<state::Stamp, std::string>> groups;
    // Appends the part to the group with the same stamp or starts a new group. If level and step
    // count were written together and switching later, the result is two groups, "level 12 dB,
    // step count 3" and "switching on".
    const auto add = [&groups](const state::Stamp& stamp, const std::string& part) {
        for (auto& [written, text] : groups) {
            if (written == stamp) {
                text += ", " + part;
                return;
            }
        }
        groups.emplace_back(stamp, part);
    };
    if (one.level) {
        add(one.LevelStamp(), "level " + std::to_string(*one.level) + " dB");
    }
    if (one.stepCount) {
        add(one.StepCountStamp(), "step count " + std::to_string(*one.stepCount));
    }
    if (one.switching) {
        add(one.SwitchingStamp(), std::string("switching ") + (*one.switching ? "on" : "off"));
    }
    // An entry without any setting still gets a line, with its own writer and time. The result
    // therefore holds at least one group, which Run relies on when it takes the front one.
    if (groups.empty()) {
        groups.emplace_back(state::Stamp{one.when, one.by}, "nothing");
    }
    // ISO 8601 times in UTC sort as text.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const auto& a, const auto& b) { return a.first.when < b.first.when; });
    std::vector<std::string> lines;
    for (const auto& [stamp, text] : groups) {
        lines.push_back(text + "; by " + stamp.by + " at " + stamp.when);
    }
    return lines;
}

// An empty serial number counts as none, so the path takes its place. With both, the name reads
// like "A17 (path)"; with neither it is "?".
std::string Name(const state::AttenuatorState& one) {
    if (one.serial && !one.serial->empty()) {
        return *one.serial + (one.path ? " (" + *one.path + ")" : std::string());
    }
    return one.path.value_or("?");
}

// A value of 0 is written as 0; null means that the setting has no recorded value.
nlohmann::ordered_json OrNull(const std::optional<int>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

class LastCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command = tool.add_subcommand(
            "last", "Show what was last written to each attenuator (not read back)");
        AddJsonFlag(*command,
                    "Print one JSON object: the record's file, \"read_back\": false and "
                    "\"attenuators\", each with serial, path, level, steps, switching, by and "
                    "when (the latest write), and level_by, level_when, steps_by, steps_when, "
                    "switching_by and switching_when (null where never written)");
        command
            ->add_option("--state-dir", m_stateDir,
                         "Read the record in DIR (for example the service's /var/lib/dravix) "
                         "instead of the user's")
            ->type_name("DIR");
        command->footer(kLastFooter);
        return command;
    }

    int Run(const CommandStreams& io) override {
        // A directory named with --state-dir replaces the user's own entirely; the two records are
        // not merged.
        const std::filesystem::path directory = m_stateDir.empty()
                                                    ? state::UserStateDirectory(io.stateVariant)
                                                    : std::filesystem::path(m_stateDir);
        if (directory.empty()) {
            return ReportFailure(io, kExitUsage, failure::kUsage,
                                 "last: no state directory (HOME is not set); name one with "
                                 "--state-dir.");
        }
        // A directory named that is not there is a mistyped name, not a record never written:
        // the user's own directory only appears with the first write.
        if (!m_stateDir.empty()) {
            // With an error code passed in, the file system checks report trouble through it
            // instead of throwing an exception.
            std::error_code status;
            if (!std::filesystem::is_directory(directory, status)) {
                const bool missing = !std::filesystem::exists(directory, status);
                return ReportFailure(io, kExitDeviceFailed, failure::kRecord,
                                     "last: --state-dir " + directory.string() +
                                         (missing ? ": no such directory." : ": not a directory."));
            }
        }
        const std::filesystem::path file = directory / state::kRecordFileName;
        std::string error;
        // There are three outcomes: an error text when reading failed, no text and no error when
        // there is no record yet, or the content. The error therefore has to be checked before the
        // text.
        const std::optional<std::string> text =
            state::ReadRegularFile(file, state::RecordFileLimit(), &error);
        // This stays empty when there is no file, so the code below treats a missing record like
        // one without attenuators.
        state::StateRecord record;
        if (!error.empty()) {
            return ReportFailure(io, kExitDeviceFailed, failure::kRecord, "last: " + error + ".");
        }
        if (text) {
            state::ParsedRecord parsed = state::ParseRecord(*text);
            // A record that does not parse is refused as a whole, with the parser's reason; no
            // part of it is shown.
            if (!parsed.record) {
                return ReportFailure(
                    io, kExitDeviceFailed, failure::kRecord,
                    "last: the record " + file.string() + " is damaged: " + parsed.problem + ".");
            }
            record = std::move(*parsed.record);
        }
        // The JSON branch comes before the check for an empty record, so a script gets a complete
        // object with an empty "attenuators" array even when nothing has been written yet.
        if (io.json) {
            nlohmann::ordered_json object;
            object["file"] = file.string();
            object["read_back"] = false;
            object["attenuators"] = nlohmann::ordered_json::array();
            for (const state::AttenuatorState& one : record.attenuators) {
                nlohmann::ordered_json entry;
                entry["serial"] = JsonTextOrNull(one.serial);
                entry["path"] = JsonTextOrNull(one.path);
                entry["level"] = OrNull(one.level);
                entry["steps"] = OrNull(one.stepCount);
                entry["switching"] = one.switching
                                         ? nlohmann::ordered_json(*one.switching ? "on" : "off")
                                         : nlohmann::ordered_json(nullptr);
                // These two belong to the entry as a whole; the stamps added below belong to the
                // single settings.
                entry["by"] = one.by;
                entry["when"] = one.when;
                // Each setting's own writer and time, which differ where they were written apart.
                const auto stamped = [&entry](const char* name, bool written,
                                              const state::Stamp& stamp) {
                    // The name is the common stem of two members: "steps" gives "steps_by" and
                    // "steps_when".
                    const std::string key(name);
                    entry[key + "_by"] =
                        JsonTextOrNull(written ? std::optional(stamp.by) : std::nullopt);
                    entry[key + "_when"] =
                        JsonTextOrNull(written ? std::optional(stamp.when) : std::nullopt);
                };
                // Whether the setting has a value is passed along with its stamp, so that one
                // never written shows null for writer and time whatever its stamp holds. All six
                // members are present in each entry.
                stamped("level", one.level.has_value(), one.LevelStamp());
                stamped("steps", one.stepCount.has_value(), one.StepCountStamp());
                stamped("switching", one.switching.has_value(), one.SwitchingStamp());
                object["attenuators"].push_back(entry);
            }
            WriteJson(io.out, object);
            io.out << '\n';
            return kExitDone;
        }
        if (record.attenuators.empty()) {
            // The notice goes to `io.err`, which leaves `io.out` empty for whoever reads it, and
            // the exit status still reports success.
            io.err << io.program << ": Nothing recorded in " << file.string() << " yet.\n";
            return kExitDone;
        }
        io.out << "Last written to each attenuator (as sent, not read back from the device), "
                  "from "
               << file.string() << ":\n";
        // One line per attenuator while one write set all it has; else a line per write.
        for (const state::AttenuatorState& one : record.attenuators) {
            const std::vector<std::string> groups = SettingGroups(one);
            // One group means that a single write accounts for all the settings shown, so name and
            // settings fit on one line. With more, the name stands alone and the groups follow
            // indented, oldest first.
            if (groups.size() == 1) {
                io.out << Name(one) << ": " << groups.front() << '\n';
                continue;
            }
            io.out << Name(one) << ":\n";
            for (const std::string& group : groups) {
                io.out << "  " << group << '\n';
            }
        }
        return kExitDone;
    }

private:
    // Empty means that no directory was named, and Run then uses the user's own.
    std::string m_stateDir;
};

}  // namespace

std::unique_ptr<Command> MakeLastCommand() {
    return std::make_unique<LastCommand>();
}
