/*
 * Reads a list of levels with their holding times from the command line and runs it as a sequence
 * on the chosen attenuators. AddTo registers the options, and parsing fills the members with raw
 * text. Run turns that text into two lists of equal length, one of levels and one of dwells, and
 * hands the sequence built from them to RunInLockstep. The whole list is checked before that call,
 * so a mistake in the last LEVEL stops the command before the first is sent.
 */
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/sequence_run.h"
#include "cli/value_rules.h"
#include "device/value_ranges.h"
#include "sequence/sequence.h"

namespace {

class HopCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        const std::string levels = std::to_string(kMinLevel) + " to " + std::to_string(kMaxLevel);
        const std::string dwells = std::to_string(seq::kMinDwell.count()) + " to " +
                                   std::to_string(seq::kMaxDwell.count());
        CLI::App* command = tool.add_subcommand("hop", "Set the levels given, one after the other");
        command
            ->add_option("LEVEL", m_levels,
                         "A level, " + levels +
                             " dB, held for --dwell; LEVEL@TIME holds it for TIME "
                             "instead (12@50, 12@2s)")
            ->type_name("")
            ->required();
        m_dwellOption =
            command
                ->add_option("--dwell", m_dwell,
                             "How long each level holds, " + dwells +
                                 " ms (a bare number is ms; units ms, s, us: 500ms, 2s)")
                ->type_name("TIME");
        m_run.AddTo(*command);
        m_devices.AddTo(*command);
        return command;
    }

    int Run(const CommandStreams& io) override {
        std::string message;
        const int longest = static_cast<int>(seq::kMaxDwell.count());
        std::optional<int> dwell;
        // The option's count tells whether --dwell was given, not its text, so an empty value is
        // still read and checked instead of passing for a missing one.
        if (m_dwellOption->count() > 0) {
            dwell = ReadMilliseconds(m_dwell, 1, longest, &message);
            if (!dwell) {
                return ReportFailure(io, kExitUsage, failure::kValue, "hop: --dwell: " + message);
            }
        }
        std::vector<int> levels;
        std::vector<seq::Milliseconds> dwells;
        for (std::size_t i = 0; i < m_levels.size(); ++i) {
            const std::string& text = m_levels[i];
            const auto at = text.find('@');
            const std::string what = "hop: LEVEL " + std::to_string(i + 1) + ": ";
            // Without an '@' the position is npos and substr returns the whole text. For "12@2s"
            // the level is read from "12" and the time below from "2s", which gives 2000 ms.
            const auto level = ReadWholeNumber(text.substr(0, at), kMinLevel, kMaxLevel, &message);
            if (!level) {
                return ReportFailure(io, kExitUsage, failure::kValue, what + message);
            }
            // The common dwell is the starting value, and a time after '@' replaces it for this
            // level only.
            std::optional<int> own = dwell;
            if (at != std::string::npos) {
                own = ReadMilliseconds(text.substr(at + 1), 1, longest, &message);
                if (!own) {
                    return ReportFailure(io, kExitUsage, failure::kValue, what + message);
                }
            }
            // This is reached when neither --dwell nor '@' gave a time; a level has no default
            // dwell.
            if (!own) {
                return ReportFailure(io, kExitUsage, failure::kValue,
                                     what + "\"" + text + "\" has no dwell: give --dwell TIME or " +
                                         text + "@TIME.");
            }
            // Both lists grow together, and only after the entry has passed every check, so equal
            // positions belong to the same step.
            levels.push_back(*level);
            dwells.push_back(seq::Milliseconds{*own});
        }
        const auto built = seq::HopList(levels, dwells);
        return RunInLockstep("hop", built, m_devices, m_run, io);
    }

private:
    // The levels are kept as text because an entry may carry its own time, which Run splits off.
    std::vector<std::string> m_levels;
    std::string m_dwell;
    // Set by AddTo and used by Run without a null check, so AddTo has to come first.
    CLI::Option* m_dwellOption = nullptr;
    SequenceRunOptions m_run;
    DeviceListOptions m_devices;
};

}  // namespace

std::unique_ptr<Command> MakeHopCommand() {
    return std::make_unique<HopCommand>();
}
