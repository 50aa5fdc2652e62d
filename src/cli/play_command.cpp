#include <CLI/CLI.hpp>
#include <fstream>
#include <sstream>
#include <string>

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
    return io.config != nullptr && !io.config->file.empty() ? io.config->file
                                                            : "the configuration (none read)";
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
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::ifstream file(m_file, std::ios::binary);
        if (!file) {
            return ReportFailure(io, kExitUsage, failure::kValue,
                                 "play: cannot read " + m_file + ".");
        }
        file.seekg(0, std::ios::end);
        const std::streamoff size = file.tellg();
        file.seekg(0, std::ios::beg);
        if (size > kLargestProfile) {
            return ReportFailure(io, kExitUsage, failure::kValue,
                                 "play: " + m_file + " is larger than 64 MiB.");
        }
        std::ostringstream text;
        text << file.rdbuf();
        const auto profile = seq::ReadProfile(text.str());
        if (!profile) {
            return ReportFailure(io, kExitUsage, failure::kValue,
                                 "play: " + m_file + ", " + profile.error);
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
};

}  // namespace

std::unique_ptr<Command> MakePlayCommand() {
    return std::make_unique<PlayCommand>();
}
