/*
 * Turns the server's text lines into events: the line stays whole as the message, and the kind
 * decides the fields and priority. Client lines are also taken apart by their wording, so a change
 * to that wording changes the fields.
 */
#include "server/serve_events.h"

namespace scpi {

std::string StartText() {
#ifdef DRAVIX_VERSION
    // The literals are joined by the compiler, so DRAVIX_VERSION must itself be a string literal.
    return "dravix-cli serve " DRAVIX_VERSION " starting";
#else
    return "dravix-cli serve starting";
#endif
}

events::Event ServeEvent(events::Kind kind, const std::string& line, const std::string& address) {
    events::Event event;
    event.kind = kind;
    event.message = line;
    event.priority = events::Priority::Info;
    switch (kind) {
        case events::Kind::Start:
            event.fields = {{"DRAVIX_EVENT", "start"}};
            break;
        case events::Kind::Door:
            event.fields = {{"DRAVIX_EVENT", "door"}, {"DRAVIX_ADDRESS", address}};
            break;
        case events::Kind::Client: {
            event.fields = {{"DRAVIX_EVENT", "client"}};
            // The server's client lines: "client <peer> accepted (...)", "... refused: ...",
            // "... closed: ...".
            const std::string prefix = "client ";
            if (line.compare(0, prefix.size(), prefix) == 0) {
                const std::size_t space = line.find(' ', prefix.size());
                if (space != std::string::npos) {
                    event.fields.emplace_back("DRAVIX_PEER",
                                              line.substr(prefix.size(), space - prefix.size()));
                    // Stopping at a colon too makes "refused: ..." yield "refused", which the
                    // comparison below needs. If neither is found, substr takes the rest of the
                    // line.
                    const std::size_t end = line.find_first_of(" :", space + 1);
                    const std::string what = line.substr(space + 1, end - space - 1);
                    event.fields.emplace_back("DRAVIX_CLIENT", what);
                    if (what == "refused") {
                        event.priority = events::Priority::Notice;
                    }
                }
            }
            break;
        }
        case events::Kind::Write:
        case events::Kind::Notice:
            event.priority = events::Priority::Notice;
            event.fields = {{"DRAVIX_EVENT", "notice"}};
            break;
    }
    return event;
}

}  // namespace scpi
