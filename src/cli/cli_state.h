// The CLI's part in the state record: every successful write goes into the user's record at
// once, a sequence's writes as they are acknowledged, so `last` can show it later.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "device/device_selection.h"
#include "state/state_record.h"

/// What a CLI write of `command` ("level", "steps", "switching") with `value` (12, "on") to
/// `device` sets, written now by this user.
state::AttenuatorState CliWritten(const AttachedAttenuator& device, const std::string& command,
                                  const nlohmann::ordered_json& value);

/// Takes `written` into the user's record and replaces it on the disk. Trouble (no home, a
/// damaged record, a file that cannot be written) is one line on io.err; the writes themselves
/// stand.
void RecordCliWrites(const std::vector<state::AttenuatorState>& written, const CommandStreams& io);

namespace state {
class StateStore;
}

/// The user's record kept up with a timed run: every acknowledged write is noted at once, from
/// any thread, and the file is replaced on a thread of its own as soon as the replacement before
/// it is done, so that the file is never more than one replacement behind the writes (a run
/// killed with SIGKILL loses at most the write the last replacement missed) while a 1 ms sequence
/// costs no more replacements than the disk can take.
class RunRecord {
public:
    /// Reads the record. Trouble is printed on io.err by Finish, never from another thread.
    explicit RunRecord(const CommandStreams& io);
    ~RunRecord();
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;

    /// A successful write of `level` to `device` (made just now by this user).
    void NoteLevel(const AttachedAttenuator& device, int level);
    /// Replaces the file now with what waits, on the caller's thread.
    void Flush();
    /// Stops the thread, flushes and prints what went wrong; on the command's thread.
    void Finish();

private:
    const CommandStreams& m_io;
    std::string m_by;
    std::unique_ptr<state::StateStore> m_store;
    std::mutex m_mutex;
    std::vector<std::string> m_trouble;
    std::condition_variable m_wake;
    bool m_waiting = false;
    bool m_stop = false;
    std::thread m_thread;
};
