// What `serve` is told for all its doors: the raw socket's endpoint, which every other door
// listens beside, the clients let in, the limits, the socket handed over, the log and events.
#pragma once

#include <asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "events/event_sink.h"
#include "server/address_range.h"
#include "server/door_limits.h"

namespace scpi {

struct ServerOptions {
    asio::ip::tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), 5025};
    /// Client ranges let in; empty: loopback clients only.
    std::vector<AddressRange> allowed;
    /// A connection that sends no complete command for `limits.idleTimeout` is closed; a full
    /// door makes room by closing the one that has gone longest without one.
    DoorLimits limits{64, std::chrono::minutes(5)};
    /// A listening TCP socket to serve instead of binding `endpoint`, which must then be its
    /// address (socket activation; POSIX only). The server owns it from then on.
    int handedSocket = -1;
    /// Receives one line (without LF) for every client accepted, refused and closed.
    std::function<void(const std::string& line)> log;
    /// Where Serve sends its start, its doors and the client lines as structured events; null:
    /// as lines on its error stream.
    events::EventSink* events = nullptr;
    /// Runs on the loop once SIGINT or SIGTERM has stopped the doors and closed every client:
    /// no client hears anything after it.
    std::function<void()> stopped;
};

}  // namespace scpi
