// The HTTP door of the server: the welcome page and the identification documents, on the
// server's own event loop beside the raw socket, read-only. The snapshot of the attenuators is
// taken on the loop for each request, so the door needs no lock and no thread of its own.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "server/address_range.h"
#include "server/admission.h"
#include "server/door_limits.h"
#include "server/http/web_view.h"

namespace scpi::web {

struct HttpDoorOptions {
    asio::ip::tcp::endpoint endpoint{asio::ip::make_address("127.0.0.1"), 80};
    /// A listening socket bound at `endpoint` already, served instead of binding it (socket
    /// activation; POSIX only). The door owns it from then on.
    int handedSocket = -1;
    /// The raw socket's rule (ClientAllowed): empty lets loopback clients only.
    std::vector<AddressRange> allowed;
    /// Connections at once (one more is let in by closing the connection that has gone longest
    /// without a complete request), and the idle limit: from the end of a response to the start
    /// of the next request on the same connection.
    DoorLimits limits{16, std::chrono::seconds(5)};
    /// From the connection (or the first byte of a request) to the end of its head: a client
    /// that connects and says nothing, or sends its head a byte at a time, is closed.
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(10);
    /// For sending one response.
    std::chrono::milliseconds writeTimeout = std::chrono::seconds(10);
    /// Requests on one connection before it is closed.
    std::size_t maxRequests = 100;
    std::string hostName;
    std::string version;
    /// The other doors, for the resource strings; the HTTP port is the one bound.
    Doors doors;
    /// One line (without LF) for every client refused or evicted and every request answered with
    /// an error.
    std::function<void(const std::string& line)> log;
};

struct HttpDoorStats {
    /// Accepted, refused and evicted, as the door's admission counts them.
    AdmissionStats admission;
    std::size_t requests = 0;
    std::size_t timedOut = 0;
    std::size_t clients = 0;
};

class HttpDoor {
public:
    /// Listens at once; throws asio::system_error when the endpoint cannot be bound.
    HttpDoor(asio::io_context& io, const Instrument& instrument, HttpDoorOptions options);
    ~HttpDoor();
    HttpDoor(const HttpDoor&) = delete;
    HttpDoor& operator=(const HttpDoor&) = delete;

    asio::ip::tcp::endpoint LocalEndpoint() const;
    /// Stops accepting and closes every connection.
    void Stop();
    const HttpDoorStats& Stats() const;

private:
    class Connection;
    friend class Connection;

    void Admit(asio::ip::tcp::socket socket, const std::string& peer);
    WebView View(const asio::ip::tcp::socket& socket) const;
    void Log(const std::string& line) const;

    asio::io_context& m_io;
    const Instrument& m_instrument;
    HttpDoorOptions m_options;
    asio::ip::tcp::acceptor m_acceptor;
    Admission m_admission;
    std::set<std::shared_ptr<Connection>> m_connections;
    /// The admission's figures are taken in when asked for.
    mutable HttpDoorStats m_stats;
    bool m_stopped = false;
};

}  // namespace scpi::web
