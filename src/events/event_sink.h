// The server's structured events: its start, every door it opens, every client it accepts,
// refuses and closes, and every write to an attenuator. Under systemd they go to the journal
// with fields of their own, so that one attenuator's history can be asked for by serial number;
// elsewhere each is one line on standard error.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace events {

/// syslog's levels, as the journal's PRIORITY takes them.
enum class Priority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

enum class Kind { Start, Door, Client, Write, Notice };

struct Event {
    Kind kind = Kind::Notice;
    Priority priority = Priority::Info;
    /// The line as standard error shows it, and the journal's MESSAGE.
    std::string message;
    /// Fields of the journal beyond MESSAGE and PRIORITY: names in upper case, DRAVIX_...
    std::vector<std::pair<std::string, std::string>> fields;

    /// The value of field `name`, empty when it has none.
    std::string Field(const std::string& name) const;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    /// From any thread.
    virtual void Emit(const Event& event) = 0;
};

/// One line per event on `out`. Writes are left out unless `writes` (a sequence makes one every
/// millisecond); a restore is always shown. Start events are left out: the first line is the
/// door's, which scripts wait for.
class StreamSink : public EventSink {
public:
    StreamSink(std::ostream& out, bool writes) : m_out(out), m_writes(writes) {}
    void Emit(const Event& event) override;

private:
    std::ostream& m_out;
    bool m_writes;
    std::mutex m_mutex;
};

/// True when standard error is the journal's stream: $JOURNAL_STREAM names its device and
/// inode, as systemd sets it for a service's output. Always false outside Linux.
bool StandardErrorIsJournal();

/// The journal's sink; null where the build has none (not Linux).
std::unique_ptr<EventSink> MakeJournalSink();

/// The journal's sink when standard error goes to the journal, else a StreamSink on `err`.
std::unique_ptr<EventSink> MakeSystemSink(std::ostream& err, bool writes);

/// The event of one write to an attenuator. `command` is level, steps, switching or restore;
/// `result` is "ok" or "failed: why"; `origin` the peer address, "sequence <peer>" or
/// "restore".
Event WriteEvent(const std::string& serial, const std::string& path, const std::string& command,
                 const std::string& value, bool ok, const std::string& why,
                 const std::string& origin);

}  // namespace events
