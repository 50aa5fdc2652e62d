/*
 * Builds the record of each write to a device and chooses where events are shown. WriteEvent puts
 * the same outcome into a readable message and into named fields. MakeSystemSink picks the
 * destination, and StreamSink filters events by kind, and for writes by the command field, before
 * printing their message.
 */
#include "events/event_sink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/stat.h>
#endif

namespace events {

// A linear search in insertion order: with duplicate names the first wins, and a missing field
// looks the same as an empty one.
std::string Event::Field(const std::string& name) const {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return {};
}

void StreamSink::Emit(const Event& event) {
    if (event.kind == Kind::Start) {
        return;
    }
    if (event.kind == Kind::Write && !m_writes && event.Field("DRAVIX_COMMAND") != "restore") {
        return;
    }
    // Held over the text, newline and flush together, so that lines from two threads cannot mix.
    const std::lock_guard lock(m_mutex);
    m_out << event.message << '\n' << std::flush;
}

bool StandardErrorIsJournal() {
#ifdef __linux__
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    // The trailing %c catches leftovers: "8:1234" converts two items and passes, "8:1234x"
    // converts three and is rejected.
    if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) {
        return false;
    }
    // The variable is inherited even by a process whose standard error was redirected, so
    // descriptor 2 itself has to match both numbers.
    struct stat status {};
    if (fstat(2, &status) != 0) {
        return false;
    }
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
#else
    return false;
#endif
}

std::unique_ptr<EventSink> MakeSystemSink(std::ostream& err, bool writes) {
    if (StandardErrorIsJournal()) {
        // A null journal sink falls through to the stream.
        if (auto journal = MakeJournalSink()) {
            return journal;
        }
    }
    return std::make_unique<StreamSink>(err, writes);
}

Event WriteEvent(const std::string& serial, const std::string& path, const std::string& command,
                 const std::string& value, bool ok, const std::string& why,
                 const std::string& origin) {
    Event event;
    event.kind = Kind::Write;
    event.priority = ok ? Priority::Info : Priority::Warning;
    const std::string result = ok ? "ok" : "failed: " + why;
    // Without a serial the path alone names the device; serial "A1" and path "/dev/hidraw0" give
    // "A1 (/dev/hidraw0)".
    const std::string device = serial.empty() ? path : serial + " (" + path + ")";
    event.message = command == "restore" ? "restore " + value + " to " + device + ": " + result
                                         : "write " + command + " " + value + " to " + device +
                                               " by " + origin + ": " + result;
    event.fields = {{"DRAVIX_EVENT", "write"}, {"DRAVIX_SERIAL", serial},
                    {"DRAVIX_PATH", path},     {"DRAVIX_COMMAND", command},
                    {"DRAVIX_VALUE", value},   {"DRAVIX_RESULT", result},
                    {"DRAVIX_ORIGIN", origin}};
    return event;
}

}  // namespace events
