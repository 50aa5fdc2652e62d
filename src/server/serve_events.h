// The server's own lines as structured events, for the journal.
#pragma once

#include <string>

#include "events/event_sink.h"

namespace scpi {

/// The start event's message: the program and its version.
std::string StartText();

/// An event of the server's life: `line` as its message, `address` (the door's, for a door)
/// as DRAVIX_ADDRESS; a client line's peer and what happened to it as DRAVIX_PEER and
/// DRAVIX_CLIENT (accepted, refused, closed).
events::Event ServeEvent(events::Kind kind, const std::string& line, const std::string& address);

}  // namespace scpi
