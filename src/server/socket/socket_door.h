// The instrument on the network: SCPI over a raw TCP socket, one session per connection, all
// of it on one event loop (no thread per client, no polling) but the writes to the devices,
// which each open attenuator's writer makes on a thread of its own. Connections are served in turns
// of a bounded number of commands each, so that no client's backlog holds up another's.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "instrument/instrument.h"
#include "server/admission.h"
#include "server/serve_options.h"
#include "server/turn_loop.h"

namespace scpi {

/// What the socket door has seen, for its tests, its benchmarks and their memory bound.
struct SocketDoorStats {
    /// Accepted, refused and evicted, as the door's admission counts them.
    AdmissionStats admission;
    std::size_t idleClosed = 0;
    std::size_t clients = 0;
    /// Commands run, over all connections.
    std::size_t commands = 0;
    /// The most bytes any one connection held at once: unfinished input and unsent responses.
    std::size_t peakClientBytes = 0;
};

class SocketDoor {
public:
    /// Listens at once; throws asio::system_error when the endpoint cannot be bound. Each
    /// connection gets a session of `instrument`, which must outlive the server.
    SocketDoor(asio::io_context& io, Instrument& instrument, ServerOptions options);
    ~SocketDoor();
    SocketDoor(const SocketDoor&) = delete;
    SocketDoor& operator=(const SocketDoor&) = delete;

    /// The endpoint bound, with the port the system chose for port 0.
    asio::ip::tcp::endpoint LocalEndpoint() const;

    /// Stops accepting and closes every connection.
    void Stop();

    const SocketDoorStats& Stats() const;

private:
    class Client;
    friend class Client;

    void Admit(asio::ip::tcp::socket socket, const std::string& peer);
    void Forget(Client* client);
    void Log(const std::string& line) const;

    asio::io_context& m_io;
    Instrument& m_instrument;
    ServerOptions m_options;
    asio::ip::tcp::acceptor m_acceptor;
    Admission m_admission;
    std::set<std::shared_ptr<Client>> m_clients;
    /// The admission's figures are taken in when asked for.
    mutable SocketDoorStats m_stats;
    bool m_stopped = false;
};

}  // namespace scpi
