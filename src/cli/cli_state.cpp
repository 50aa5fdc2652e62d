/*
 * Turns successful attenuator writes into entries of the user's state record, by two routes.
 * CliWritten builds an entry from a command and its JSON value, and RecordCliWrites loads the
 * record, notes a batch of entries and flushes it in one go. RunRecord serves a timed run instead:
 * NoteLevel hands each level to the store and wakes a thread that flushes it. m_mutex guards the
 * two flags and the trouble lines, which are held back until Finish prints them.
 */
#include "cli/cli_state.h"

#include "state/state_store.h"

state::AttenuatorState CliWritten(const AttachedAttenuator& device, const std::string& command,
                                  const nlohmann::ordered_json& value) {
    state::AttenuatorState written;
    written.serial = device.serial;
    written.path = device.path;
    // A value of another type leaves its field untouched, while the entry still names device, time
    // and user. Switching "on" becomes true and any other string false.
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

RunRecord::RunRecord(const CommandStreams& io) : m_io(io), m_by(state::UserAtHost()) {
    const std::filesystem::path directory = state::UserStateDirectory(io.stateVariant);
    if (directory.empty()) {
        return;
    }
    m_store = std::make_unique<state::StateStore>(directory, std::chrono::milliseconds(0),
                                                  [this](const std::string& line) {
                                                      const std::lock_guard lock(m_mutex);
                                                      m_trouble.push_back(line);
                                                  });
    m_store->Load();
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || m_waiting; });
            // Stop wins over a waiting write, because Finish flushes once more after the join.
            if (m_stop) {
                return;
            }
            // Cleared before the flush, so a level noted while the file is being replaced sets it
            // again and gets another round. Three levels noted during one flush cost one more
            // flush, not three.
            m_waiting = false;
            // Released for the flush, so that NoteLevel is not held up by the disk and the trouble
            // callback, which takes m_mutex itself, cannot deadlock.
            lock.unlock();
            m_store->Flush();
            lock.lock();
        }
    });
}

RunRecord::~RunRecord() {
    Finish();
}

void RunRecord::NoteLevel(const AttachedAttenuator& device, int level) {
    if (!m_store) {
        const std::lock_guard lock(m_mutex);
        // One line is enough, however many levels the run writes.
        if (m_trouble.empty()) {
            m_trouble.push_back("not recorded: no state directory (HOME is not set)");
        }
        return;
    }
    state::AttenuatorState written;
    written.serial = device.serial;
    written.path = device.path;
    written.level = level;
    written.when = state::UtcNow();
    written.by = m_by;
    m_store->Note(written);
    {
        const std::lock_guard lock(m_mutex);
        m_waiting = true;
    }
    m_wake.notify_one();
}

void RunRecord::Flush() {
    if (m_store) {
        m_store->Flush();
    }
}

void RunRecord::Finish() {
    // Not joinable without a store or after an earlier Finish, so the destructor's call may follow
    // an explicit one.
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Flush();
    // Locked only after Flush, whose trouble callback needs the same mutex.
    const std::lock_guard lock(m_mutex);
    for (const std::string& line : m_trouble) {
        m_io.err << m_io.program << ": " << line << '\n';
    }
    m_trouble.clear();
}
