#include "cli/cli_state.h"

#include "state/state_store.h"

state::AttenuatorState CliWritten(const AttachedAttenuator& device, const std::string& command,
                                  const nlohmann::ordered_json& value) {
    state::AttenuatorState written;
    written.serial = device.serial;
    written.path = device.path;
    if (command == "level" && value.is_number_integer()) {
        written.level = value.get<int>();
    } else if (command == "steps" && value.is_number_integer()) {
        written.stepCount = value.get<int>();
    } else if (command == "switching" && value.is_string()) {
        written.switching = value.get<std::string>() == "on";
    }
    written.when = state::UtcNow();
    written.by = state::UserAtHost();
    return written;
}

void RecordCliWrites(const std::vector<state::AttenuatorState>& written, const CommandStreams& io) {
    if (written.empty()) {
        return;
    }
    const std::filesystem::path directory = state::UserStateDirectory(io.stateVariant);
    const std::string prefix = io.program + ": ";
    if (directory.empty()) {
        io.err << prefix << "not recorded: no state directory (HOME is not set)\n";
        return;
    }
    state::StateStore store(
        directory, std::chrono::milliseconds(0),
        [&io, &prefix](const std::string& line) { io.err << prefix << line << '\n'; });
    store.Load();
    for (const state::AttenuatorState& one : written) {
        store.Note(one);
    }
    store.Flush();
}
