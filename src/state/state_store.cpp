/*
 * Holds the record of written settings in memory and replaces its file from time to time. Note
 * merges a write into both m_record and m_delta; Poll and Flush call Write, which puts the delta
 * on top of what the file holds by then and takes the result back as the new record. StateFlusher
 * drives this from its own thread, woken by Note. m_mutex guards the changing fields and is
 * released during disk work; m_writeMutex, taken first, keeps replacements one at a time.
 */
#include "state/state_store.h"

#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace state {

std::size_t RecordFileLimit() {
    return 2 * LongestRecordText();
}

StateStore::StateStore(std::filesystem::path directory, std::chrono::milliseconds interval,
                       Report report, Clock clock)
    : m_directory(std::move(directory)),
      m_file(m_directory / kRecordFileName),
      m_interval(interval),
      m_report(std::move(report)),
      m_clock(std::move(clock)) {}

std::chrono::steady_clock::time_point StateStore::Now() const {
    return m_clock ? m_clock() : std::chrono::steady_clock::now();
}

void StateStore::Load() {
    std::string error;
    const std::optional<std::string> text = ReadRegularFile(m_file, RecordFileLimit(), &error);
    StateRecord record;
    if (!error.empty()) {
        if (m_report) {
            m_report("state record " + m_file.string() + " ignored: " + error);
        }
    } else if (text) {
        ParsedRecord parsed = ParseRecord(*text);
        if (parsed.record) {
            record = std::move(*parsed.record);
        } else if (m_report) {
            m_report("state record " + m_file.string() + " ignored: " + parsed.problem);
        }
    }
    // The file is read before the lock is taken. Clearing the delta drops whatever was noted
    // earlier, so Load belongs before the first Note.
    const std::lock_guard lock(m_mutex);
    m_record = std::move(record);
    m_delta = {};
    m_pending = false;
}

std::optional<AttenuatorState> StateStore::Find(const std::optional<std::string>& serial,
                                                const std::optional<std::string>& path) const {
    const std::lock_guard lock(m_mutex);
    const AttenuatorState* found = m_record.Find(KeyOf(serial, path));
    if (found == nullptr) {
        return std::nullopt;
    }
    return *found;
}

StateRecord StateStore::Record() const {
    const std::lock_guard lock(m_mutex);
    return m_record;
}

void StateStore::SetNotify(std::function<void()> notify) {
    const std::lock_guard lock(m_mutex);
    m_notify = std::move(notify);
}

void StateStore::SetWriteFilter(WriteFilter filter) {
    const std::lock_guard lock(m_mutex);
    m_filter = std::move(filter);
}

void StateStore::Note(const AttenuatorState& written) {
    std::function<void()> notify;
    {
        const std::lock_guard lock(m_mutex);
        m_record.Merge(written);
        m_delta.Merge(written);
        m_pending = true;
        // Copied under the lock and called after its release, so the callback may call back into
        // the store without locking m_mutex twice.
        notify = m_notify;
    }
    if (notify) {
        notify();
    }
}

void StateStore::Poll() {
    const std::lock_guard writing(m_writeMutex);
    std::unique_lock lock(m_mutex);
    // The first change goes out at once, since m_lastWrite is empty. With an interval of 1000 ms,
    // a change noted 300 ms after a write stays pending until a later Poll finds 1000 ms gone.
    if (m_pending && (!m_lastWrite || Now() - *m_lastWrite >= m_interval)) {
        Write(lock);
    }
}

void StateStore::Flush() {
    const std::lock_guard writing(m_writeMutex);
    std::unique_lock lock(m_mutex);
    if (m_pending) {
        Write(lock);
    }
}

bool StateStore::Pending() const {
    const std::lock_guard lock(m_mutex);
    return m_pending;
}

std::size_t StateStore::Writes() const {
    const std::lock_guard lock(m_mutex);
    return m_writes;
}

// Called with m_writeMutex and the passed lock both held, and returns with both held. Taking the
// delta away before unlocking lets a Note that arrives during the disk work collect in a fresh
// one.
void StateStore::Write(std::unique_lock<std::mutex>& lock) {
    StateRecord delta = std::move(m_delta);
    m_delta = {};
    StateRecord merged = m_record;
    const WriteFilter filter = m_filter;
    m_pending = false;
    // Set whatever the outcome, so Poll spaces the retries after a failure by the interval too.
    m_lastWrite = Now();
    lock.unlock();

    // Another program may keep the same record (the CLI beside a server in the user's
    // directory): the file is read again and only the settings this store wrote since replace
    // the file's, so that what the other wrote meanwhile stays. A file that does not read is
    // replaced by this record whole.
    std::string error;
    if (const auto text = ReadRegularFile(m_file, RecordFileLimit(), &error)) {
        if (ParsedRecord parsed = ParseRecord(*text); parsed.record) {
            merged = std::move(*parsed.record);
            for (const AttenuatorState& one : delta.attenuators) {
                merged.Merge(one);
            }
        }
    }
    // An error from reading the old file must not end up in the report about writing.
    error.clear();
    std::error_code made;
    std::filesystem::create_directories(m_directory, made);
    const bool written = ReplaceFile(m_file, FormatRecord(merged), &error, filter);

    lock.lock();
    if (written) {
        ++m_writes;
        m_reportedFailure = false;
        // What was noted while the file was written goes on top, for the next replacement.
        for (const AttenuatorState& one : m_delta.attenuators) {
            merged.Merge(one);
        }
        // m_pending is left alone: it was cleared before unlocking and is true again only if a
        // Note came in meanwhile.
        m_record = std::move(merged);
        return;
    }
    // Kept for the next try, the later notes over the earlier; a failure is reported once
    // until a write succeeds again.
    for (const AttenuatorState& one : m_delta.attenuators) {
        // If the failed delta has level 10 and switching on, and level 12 was noted meanwhile, the
        // next try carries level 12 with switching still on.
        delta.Merge(one);
    }
    m_delta = std::move(delta);
    m_pending = true;
    if (!m_reportedFailure && m_report) {
        m_reportedFailure = true;
        const Report report = m_report;
        // The report may call Note or Find, as m_mutex is free, but not Poll or Flush: this thread
        // still holds m_writeMutex.
        lock.unlock();
        report("state record " + m_file.string() + " not written: " + error);
        lock.lock();
    }
}

StateFlusher::StateFlusher(StateStore& store, std::chrono::milliseconds interval) : m_store(store) {
    m_store.SetNotify([this] { m_wake.notify_one(); });
    m_thread = std::thread([this, interval] {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // There is no predicate: a notification, a timeout or a spurious wake all lead to
            // Poll, which decides for itself. A notification sent while Poll runs is not kept; the
            // timeout picks that change up at the latest.
            m_wake.wait_for(lock, interval);
            if (m_stop) {
                break;
            }
            lock.unlock();
            m_store.Poll();
            lock.lock();
        }
    });
}

StateFlusher::~StateFlusher() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    // The thread must end before the members it uses go. The Flush after it ignores the interval
    // and tries once, so the store has to outlive the flusher.
    m_thread.join();
    m_store.SetNotify({});
    m_store.Flush();
}

namespace {

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

std::filesystem::path UserStateDirectory(std::string_view variant) {
#ifdef _WIN32
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || *local == L'\0') {
        return {};
    }
    return std::filesystem::path(local) / ("Dravix" + std::string(variant));
#else
    const std::string name = "dravix" + std::string(variant);
    // XDG: a relative value is to be ignored.
    if (const auto xdg = Environment("XDG_STATE_HOME"); xdg && xdg->front() == '/') {
        return std::filesystem::path(*xdg) / name;
    }
    if (const auto home = Environment("HOME")) {
        return std::filesystem::path(*home) / ".local" / "state" / name;
    }
    return {};
#endif
}

std::filesystem::path ServiceStateDirectory(std::string_view variant) {
    // systemd's StateDirectory= with several names gives them separated by ':'.
    if (const auto given = Environment("STATE_DIRECTORY")) {
        // A value of /var/lib/a:/var/lib/b gives /var/lib/a; without a colon find returns npos and
        // substr keeps the whole value.
        return std::filesystem::path(given->substr(0, given->find(':')));
    }
    return UserStateDirectory(variant);
}

std::string UserAtHost() {
#ifdef _WIN32
    const std::string user = Environment("USERNAME").value_or("unknown");
    const std::string host = Environment("COMPUTERNAME").value_or("unknown");
#else
    std::string user = Environment("USER").value_or("");
    if (user.empty()) {
        const passwd* entry = getpwuid(getuid());
        user = entry != nullptr && entry->pw_name != nullptr ? entry->pw_name
                                                             : "uid" + std::to_string(getuid());
    }
    // gethostname may leave a cut name without its terminating zero; the zeroed buffer and a size
    // one short keep the last byte 0.
    char name[256] = {};
    std::string host = gethostname(name, sizeof name - 1) == 0 ? name : "unknown";
#endif
    return user + "@" + host;
}

}  // namespace state
