/*
 * Declares the options for recording writes and builds what they ask for. AddTo binds the options
 * to members, and Start, called once these hold their final values, creates the event sink and the
 * state store and hands both to a ServeRecording. That object owns them and runs the flusher;
 * Recording lends them out as plain pointers.
 */
#include "cli/serve_recording.h"

#include <CLI/CLI.hpp>

ServeRecording::ServeRecording(std::unique_ptr<events::EventSink> events,
                               std::unique_ptr<state::StateStore> store, bool restoreOnPlug)
    : m_events(std::move(events)), m_store(std::move(store)), m_restoreOnPlug(restoreOnPlug) {
    // Without a store there is nothing to flush, and m_flusher stays null.
    if (m_store) {
        m_flusher = std::make_unique<state::StateFlusher>(*m_store, state::kDefaultInterval);
    }
}

ServeRecording::~ServeRecording() {
    // Goes first, while the store it writes from and the sink that store reports to still exist.
    m_flusher.reset();  // its last flush
}

scpi::WriteRecording ServeRecording::Recording() const {
    // The pointers are borrowed, so the result must not outlive this object. The store's is null
    // when there was no state directory.
    return {m_events.get(), m_store.get(), m_restoreOnPlug};
}

// CLI11 keeps references to the members, so this object must stay in place until parsing is done.
void ServeRecordingOptions::AddTo(CLI::App& command) {
    command
        .add_option("--state-dir", m_stateDir,
                    "Keep the record of what was written to each attenuator here (default: "
                    "$STATE_DIRECTORY under systemd, else the user's state directory)")
        ->type_name("DIR");
    command
        .add_option("--restore", m_restore,
                    "on-plug: write an attenuator's recorded state to it whenever it appears, "
                    "before any client's command")
        ->type_name("off|on-plug")
        ->check(CLI::IsMember({"off", "on-plug"}))
        ->default_str("off");
    command.add_flag("--log-writes", m_logWrites,
                     "A line on standard error for every write to an attenuator (the journal "
                     "gets them always)");
}

std::unique_ptr<ServeRecording> ServeRecordingOptions::Start(std::ostream& err,
                                                             const std::string& prefix,
                                                             std::string_view stateVariant) const {
    std::unique_ptr<events::EventSink> sink = events::MakeSystemSink(err, m_logWrites);
    // Taken before the sink is moved into the ServeRecording; the move changes the owner, not the
    // address, so `notice` can go on using it.
    events::EventSink* said = sink.get();
    const auto notice = [said, prefix](const std::string& line) {
        events::Event event;
        event.kind = events::Kind::Notice;
        event.priority = events::Priority::Warning;
        event.message = prefix + line;
        event.fields = {{"DRAVIX_EVENT", "notice"}};
        said->Emit(event);
    };
    const std::filesystem::path directory = m_stateDir.empty()
                                                ? state::ServiceStateDirectory(stateVariant)
                                                : std::filesystem::path(m_stateDir);
    std::unique_ptr<state::StateStore> store;
    if (directory.empty()) {
        notice("no state directory (neither HOME nor --state-dir): writes are not recorded");
    } else {
        store = std::make_unique<state::StateStore>(directory, state::kDefaultInterval, notice);
        // Comes before the ServeRecording is made, because its constructor starts the flusher.
        store->Load();
    }
    return std::make_unique<ServeRecording>(std::move(sink), std::move(store),
                                            m_restore == "on-plug");
}
