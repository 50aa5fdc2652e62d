// Builds without the journal: events go to standard error.
#include "events/event_sink.h"

namespace events {

std::unique_ptr<EventSink> MakeJournalSink() {
    return nullptr;
}

}  // namespace events
