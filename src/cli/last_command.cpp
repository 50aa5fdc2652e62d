#include <CLI/CLI.hpp>

#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "state/state_file.h"
#include "state/state_store.h"

namespace {

constexpr const char* kLastFooter =
    "The record holds what dravix-cli and dravix-cli serve last wrote to each attenuator, by "
    "serial number (by path for one without): the level, step count and switching state, who "
    "wrote last (user@host, a client's address:port, or \"sequence <address:port>\") and when "
    "(UTC). It is what was written, not read back: the attenuator reports nothing, and it may "
    "have been power-cycled or set by another program since.\n"
    "Exit status: 0 when the record was read (or there is none yet), 1 when it is damaged or "
    "unreadable.";

std::string Settings(const state::AttenuatorState& one) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        text += text.empty() ? part : ", " + part;
    };
    if (one.level) {
        add("level " + std::to_string(*one.level) + " dB");
    }
    if (one.stepCount) {
        add("step count " + std::to_string(*one.stepCount));
    }
    if (one.switching) {
        add(std::string("switching ") + (*one.switching ? "on" : "off"));
    }
    return text.empty() ? "nothing" : text;
}

std::string Name(const state::AttenuatorState& one) {
    if (one.serial && !one.serial->empty()) {
        return *one.serial + (one.path ? " (" + *one.path + ")" : std::string());
    }
    return one.path.value_or("?");
}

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
                    "when (null where never written)");
        command
            ->add_option("--state-dir", m_stateDir,
                         "Read the record in DIR (for example the service's /var/lib/dravix) "
                         "instead of the user's")
            ->type_name("DIR");
        command->footer(kLastFooter);
        return command;
    }

    int Run(const CommandStreams& io) override {
        const std::filesystem::path directory =
            m_stateDir.empty() ? state::UserStateDirectory() : std::filesystem::path(m_stateDir);
        if (directory.empty()) {
            return ReportFailure(io, kExitUsage, failure::kUsage,
                                 "last: no state directory (HOME is not set); name one with "
                                 "--state-dir.");
        }
        // A directory named that is not there is a mistyped name, not a record never written:
        // the user's own directory only appears with the first write.
        if (!m_stateDir.empty()) {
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
        const std::optional<std::string> text = state::ReadWholeFile(file, &error);
        state::StateRecord record;
        if (!error.empty()) {
            return ReportFailure(io, kExitDeviceFailed, failure::kRecord, "last: " + error + ".");
        }
        if (text) {
            state::ParsedRecord parsed = state::ParseRecord(*text);
            if (!parsed.record) {
                return ReportFailure(
                    io, kExitDeviceFailed, failure::kRecord,
                    "last: the record " + file.string() + " is damaged: " + parsed.problem + ".");
            }
            record = std::move(*parsed.record);
        }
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
                entry["by"] = one.by;
                entry["when"] = one.when;
                object["attenuators"].push_back(entry);
            }
            WriteJson(io.out, object);
            io.out << '\n';
            return kExitDone;
        }
        if (record.attenuators.empty()) {
            io.err << io.program << ": Nothing recorded in " << file.string() << " yet.\n";
            return kExitDone;
        }
        io.out << "Last written to each attenuator (as sent, not read back from the device), "
                  "from "
               << file.string() << ":\n";
        for (const state::AttenuatorState& one : record.attenuators) {
            io.out << Name(one) << ": " << Settings(one) << "; by " << one.by << " at " << one.when
                   << '\n';
        }
        return kExitDone;
    }

private:
    std::string m_stateDir;
};

}  // namespace

std::unique_ptr<Command> MakeLastCommand() {
    return std::make_unique<LastCommand>();
}
