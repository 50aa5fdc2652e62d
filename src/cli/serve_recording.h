// `serve`'s record of its writes: the options that say where and whether (--state-dir,
// --restore, --log-writes) and what they start, the state store with its flusher and the event
// sink.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "events/event_sink.h"
#include "instrument/write_recording.h"
#include "state/state_store.h"

namespace CLI {
class App;
}

/// What the options started, for as long as the server runs; the record is flushed when it goes.
class ServeRecording {
public:
    ServeRecording(std::unique_ptr<events::EventSink> events,
                   std::unique_ptr<state::StateStore> store, bool restoreOnPlug);
    ~ServeRecording();

    events::EventSink* Events() const { return m_events.get(); }
    scpi::WriteRecording Recording() const;

private:
    std::unique_ptr<events::EventSink> m_events;
    std::unique_ptr<state::StateStore> m_store;
    std::unique_ptr<state::StateFlusher> m_flusher;
    bool m_restoreOnPlug;
};

class ServeRecordingOptions {
public:
    void AddTo(CLI::App& command);
    /// Reads the record (a damaged one is reported on the sink and ignored) and starts keeping
    /// it; without --state-dir in the service's or the user's directory of `stateVariant`.
    std::unique_ptr<ServeRecording> Start(std::ostream& err, const std::string& prefix,
                                          std::string_view stateVariant = {}) const;

private:
    std::string m_stateDir;
    std::string m_restore = "off";
    bool m_logWrites = false;
};
