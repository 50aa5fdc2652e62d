// How many clients a TCP door takes at once and how long it keeps one that does nothing: every
// door's options hold one, with that door's own defaults.
#pragma once

#include <chrono>
#include <cstddef>

namespace scpi {

struct DoorLimits {
    /// Connections at once, at least 1. One more is let in by closing the connection that has
    /// gone longest without doing anything (a command, a call, a request).
    std::size_t maxClients = 64;
    /// A connection that does nothing for this long is closed.
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
};

}  // namespace scpi
