// The journal's native protocol through libsystemd: every field of an event as a field of its
// entry, so that journalctl can select by any of them.
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include "events/event_sink.h"

namespace events {

namespace {

class JournalSink : public EventSink {
public:
    void Emit(const Event& event) override {
        std::vector<std::string> fields;
        fields.reserve(event.fields.size() + 3);
        fields.push_back("MESSAGE=" + event.message);
        fields.push_back("PRIORITY=" + std::to_string(static_cast<int>(event.priority)));
        fields.push_back("SYSLOG_IDENTIFIER=dravix-cli");
        for (const auto& [name, value] : event.fields) {
            // An empty field (no serial) is left out rather than matched as empty.
            if (!value.empty()) {
                fields.push_back(name + "=" + value);
            }
        }
        std::vector<iovec> vectors(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            vectors[i].iov_base = fields[i].data();
            vectors[i].iov_len = fields[i].size();
        }
        sd_journal_sendv(vectors.data(), static_cast<int>(vectors.size()));
    }
};

}  // namespace

std::unique_ptr<EventSink> MakeJournalSink() {
    return std::make_unique<JournalSink>();
}

}  // namespace events
