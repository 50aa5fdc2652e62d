// The instrument on the network: SCPI over a raw TCP socket, one session per connection, all
// of it on one event loop (no thread per client, no polling).
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "scpi/address_range.h"
#include "scpi/instrument.h"

namespace scpi {

struct ServerOptions {
    asio::ip::tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), 5025};
    /// Client ranges let in; empty: loopback clients only.
    std::vector<AddressRange> allowed;
    std::chrono::milliseconds idleTimeout = std::chrono::minutes(5);
    /// Connections at once; one more is accepted and closed at once.
    std::size_t maxClients = 64;
};

/// What the server has seen, for its tests and their memory bound.
struct ServerStats {
    std::size_t accepted = 0;
    std::size_t refusedByAddress = 0;
    std::size_t refusedAtCapacity = 0;
    std::size_t idleClosed = 0;
    std::size_t clients = 0;
    /// The most bytes any one connection held at once: unfinished input and unsent responses.
    std::size_t peakClientBytes = 0;
};

/// Output a connection collects before it stops taking lines and sends: with the longest
/// line's input this bounds what one client can make the server hold.
inline constexpr std::size_t kOutputHighWater = 64 * 1024;

class Server {
public:
    /// Listens at once; throws asio::system_error when the endpoint cannot be bound. Each
    /// connection gets a session of `instrument`, which must outlive the server.
    Server(asio::io_context& io, Instrument& instrument, ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// The endpoint bound, with the port the system chose for port 0.
    asio::ip::tcp::endpoint LocalEndpoint() const;

    /// Stops accepting and closes every connection.
    void Stop();

    const ServerStats& Stats() const { return m_stats; }

private:
    class Client;
    friend class Client;

    void Accept();
    bool Allowed(const asio::ip::address& peer) const;
    void Forget(Client* client);

    asio::io_context& m_io;
    Instrument& m_instrument;
    ServerOptions m_options;
    asio::ip::tcp::acceptor m_acceptor;
    asio::steady_timer m_retry;
    std::set<std::shared_ptr<Client>> m_clients;
    ServerStats m_stats;
    bool m_stopped = false;
};

}  // namespace scpi
