/*
 * Runs a CSV level profile on the attenuators that its columns name, or on those given on the
 * command line in their place. Run reads the file into memory, parses it into a sequence with one
 * key per attenuator column, and builds a list of device choices in column order. The sequence and
 * the choices then go to RunSequenceOnAttenuators, which matches them by position. A problem with
 * the file, the device options or an alias ends the command before that call, with the usage
 * status.
 */
#include <CLI/CLI.hpp>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "base/display_text.h"
#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/sequence_run.h"
#include "cli/serve_config.h"
#include "sequence/profile.h"

namespace {

// A profile larger than this is no hand-written bench profile; reading it whole would only
// hold memory.
constexpr std::streamoff kLargestProfile = 64 * 1024 * 1024;

// Where the aliases came from, for a column naming one that is not there.
std::string AliasSource(const CommandStreams& io) {
    // Both tests are needed: the config pointer may be null, and a config with an empty file has
    // no name to show.
    return io.config != nullptr && !io.config->file.empty() ? io.config->file
                                                            : "the configuration (none read)";
}

// Why a file did not open, in the words `--config` uses.
std::string ReasonText(const std::filesystem::file_status& status, int error) {
    // The status was taken before the open and errno after it, so a file that was absent at either
    // moment gets the same words.
    if (status.type() == std::filesystem::file_type::not_found || error == ENOENT) {
        return "no such file";
    }
    if (error == EACCES || error == EPERM) {
        return "permission denied";
    }
    return error != 0 ? std::generic_category().message(error) : "it did not open";
}

class PlayCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command =
            tool.add_subcommand("play", "Run a level profile (CSV) on the attenuators it names");
        command
            ->add_option("FILE", m_file,
                         "The profile: a header row of dwell_ms or time_ms, then one column per "
                         "attenuator named path:PATH, serial:SERIAL, index:N or alias:NAME; a "
                         "row per step, "
                         "a blank cell leaving that attenuator as it is; # comments")
            ->type_name("")
            ->required();
        m_run.AddTo(*command);
        m_devices.AddTo(*command,
                        "Attenuators that take the profile's columns in their place, "
                        "one for each column in order (path, serial, index)");
        return command;
    }

    int Run(const CommandStreams& io) override {
        const auto fail = [&io](const std::string& what) {
            return ReportFailure(io, kExitUsage, failure::kValue, "play: " + what);
        };
        const std::string name = DisplayText(m_file);
        std::error_code error;
        // The overload with an error code does not throw; a failure shows in the status itself,
        // which ReasonText looks at if the open fails too.
        const auto status = std::filesystem::status(m_file, error);
        if (std::filesystem::is_directory(status)) {
            return fail(name + " is a directory, not a profile.");
        }
        // Binary mode hands the parser the bytes as they are in the file, CR LF included, and
        // keeps the size below a plain byte count.
        std::ifstream file(m_file, std::ios::binary);
        if (!file) {
            // The stream says only that it failed; the system's reason is the user's next step.
            const int why = errno;
            return fail("cannot read " + name + ": " + ReasonText(status, why) + ".");
        }
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        file.seekg(0, std::ios::beg);
        if (size > kLargestProfile) {
            return fail(name + " is larger than 64 MiB.");
        }
        std::ostringstream text;
        text << file.rdbuf();
        // This compares the files themselves, so a link or another spelling of the profile's path
        // is caught as well. A log that does not exist yet compares as different and the command
        // goes on.
        if (!m_run.LogPath().empty() &&
            std::filesystem::equivalent(m_file, m_run.LogPath(), error)) {
            return fail("the log " + DisplayText(m_run.LogPath()) + " is the profile " + name +
                        "; writing it would overwrite the profile. Give the log another name.");
        }
        const auto profile = seq::ReadProfile(text.str());
        if (!profile) {
            return ReportFailure(io, kExitUsage, failure::kValue,
                                 "play: " + m_file + ", " + profile.error);
        }
        // Count is asked first because Choices turns an empty list into one default choice, which
        // would replace the profile's own columns.
        if (m_devices.Count() > 0) {
            std::string message;
            const auto given = m_devices.Choices(&message);
            if (!given) {
                return fail(message);
            }
            // The options stand in for the columns by position, so three columns with two options
            // are refused rather than leaving one column without an attenuator.
            if (given->size() != profile.value->attenuators.size()) {
                return fail(name + " has " +
                            Plural(profile.value->attenuators.size(), "attenuator column") +
                            ", but the command line names " + Plural(given->size(), "attenuator") +
                            ": give one --path, --serial or --index per column, or none for the "
                            "profile's own.");
            }
            return RunSequenceOnAttenuators("play", profile.value->sequence, *given, m_run, io);
        }
        std::vector<DeviceChoice> choices;
        for (const seq::AttenuatorKey& key : profile.value->attenuators) {
            DeviceChoice choice;
            switch (key.kind) {
                case seq::AttenuatorKey::Kind::Path:
                    choice.path = key.text;
                    break;
                case seq::AttenuatorKey::Kind::Serial:
                    choice.serial = key.text;
                    break;
                case seq::AttenuatorKey::Kind::Index:
                    choice.index = key.index;
                    break;
                case seq::AttenuatorKey::Kind::Alias:
                    if (FindAlias(io.Aliases(), key.text) == nullptr) {
                        // The number counts as in the CSV row: the time column is 1, so with no
                        // choice stored yet the failing column is 0 + 2 = 2.
                        return ReportFailure(
                            io, kExitUsage, failure::kValue,
                            "play: " + m_file + ", column " + std::to_string(choices.size() + 2) +
                                ": no alias " + key.text + " in " + AliasSource(io) + ".");
                    }
                    // The name, not its serial number: the choice resolves aliases once, as
                    // for --serial, and a serial number may itself be spelt like an alias.
                    choice.serial = key.text;
                    break;
            }
            choices.push_back(choice);
        }
        return RunSequenceOnAttenuators("play", profile.value->sequence, choices, m_run, io);
    }

private:
    std::string m_file;
    SequenceRunOptions m_run;
    DeviceListOptions m_devices;
};

}  // namespace

std::unique_ptr<Command> MakePlayCommand() {
    return std::make_unique<PlayCommand>();
}
