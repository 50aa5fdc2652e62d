// The state record as a program keeps it: read once, changed in memory with every write, and
// put on the disk no more often than every `interval`, so that a sequence stepping every
// millisecond costs a file replacement (and its fsync) only now and then. What a crash can lose
// is the last interval's changes; the record on the disk is then the one before them, whole.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "state/state_file.h"
#include "state/state_record.h"

namespace state {

/// The record's file name in its directory.
inline constexpr const char* kRecordFileName = "state";

/// The most bytes a record's file may hold to be read: twice the longest record this program
/// writes (LongestRecordText), room for comments written by hand. A larger file is damaged,
/// refused without being read.
std::size_t RecordFileLimit();

/// How often at most the server replaces its record while writes go on.
inline constexpr std::chrono::milliseconds kDefaultInterval{1000};

class StateStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    /// Receives one line for each trouble: a damaged record (named, with what is wrong) or a
    /// record that could not be written.
    using Report = std::function<void(const std::string& line)>;

    StateStore(std::filesystem::path directory, std::chrono::milliseconds interval, Report report,
               Clock clock = {});

    /// Reads the record. A missing file is an empty record; a damaged one, one larger than
    /// RecordFileLimit and anything there that is not a regular file (a FIFO, a symbolic link)
    /// are reported and treated as empty, without waiting and without reading more than the
    /// limit (the next write replaces them). Each replacement reads the file again, as far as
    /// the limit, and takes in what another program wrote of the attenuators this store did not
    /// change.
    void Load();

    const std::filesystem::path& File() const { return m_file; }

    /// The attenuator's recorded state by its serial, else its path.
    std::optional<AttenuatorState> Find(const std::optional<std::string>& serial,
                                        const std::optional<std::string>& path) const;
    StateRecord Record() const;

    /// Takes a successful write into the record in memory, and wakes whoever polls. Never
    /// touches the disk itself: it runs on the server's loop.
    void Note(const AttenuatorState& written);
    /// Called after every Note (the flusher's wake-up).
    void SetNotify(std::function<void()> notify);
    /// Replaces the file when changes wait and the interval has passed.
    void Poll();
    /// Replaces the file now when changes wait (a sequence's end, the program's exit).
    void Flush();
    /// Changes not yet on the disk.
    bool Pending() const;
    /// File replacements so far.
    std::size_t Writes() const;

    /// For tests: stands between the file's writes and the system.
    void SetWriteFilter(WriteFilter filter);

private:
    /// Replaces the file with the record as it is, outside the record's lock.
    void Write(std::unique_lock<std::mutex>& lock);
    std::chrono::steady_clock::time_point Now() const;

    std::filesystem::path m_directory;
    std::filesystem::path m_file;
    std::chrono::milliseconds m_interval;
    Report m_report;
    Clock m_clock;
    WriteFilter m_filter;
    std::function<void()> m_notify;

    std::mutex m_writeMutex;  // one replacement at a time; taken before m_mutex
    mutable std::mutex m_mutex;
    StateRecord m_record;
    StateRecord m_delta;  // what was noted since the last replacement
    bool m_pending = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastWrite;
    std::size_t m_writes = 0;
    bool m_reportedFailure = false;
};

/// Polls a store every interval on a thread of its own, and flushes it when it goes.
class StateFlusher {
public:
    StateFlusher(StateStore& store, std::chrono::milliseconds interval);
    ~StateFlusher();
    StateFlusher(const StateFlusher&) = delete;
    StateFlusher& operator=(const StateFlusher&) = delete;

private:
    StateStore& m_store;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

/// The per-user directory: $XDG_STATE_HOME/dravix, else ~/.local/state/dravix; on Windows
/// %LOCALAPPDATA%\Dravix. `variant` is added to the directory's name: "-sim" gives the
/// simulated bench's own record (dravix-sim, Dravix-sim), apart from the attenuators'. Empty
/// when the environment gives no home.
std::filesystem::path UserStateDirectory(std::string_view variant = {});

/// The service's directory when systemd gives one ($STATE_DIRECTORY, its first entry), else
/// UserStateDirectory(variant).
std::filesystem::path ServiceStateDirectory(std::string_view variant = {});

/// Who this program runs as: user@host.
std::string UserAtHost();

}  // namespace state
