/*
 * Serves HTTP requests over TCP connections that may stay open, one request at a time on each. An
 * accepted socket becomes a Connection in the door's set; it reads until a head is complete,
 * answers it, then serves what has already arrived, waits for more, or lingers and closes. One
 * timer per connection limits whichever of these phases it is in and is armed again as the phase
 * changes. Pending reads and writes share ownership of the connection, while the timer and the
 * admission hold it weakly.
 */
#include "server/http/http_door.h"

#include <array>
#include <asio/steady_timer.hpp>

#include "server/door_socket.h"
#include "server/http/http_exchange.h"
#include "server/listen_address.h"

namespace scpi::web {

namespace {

// After the last response of a connection the door stops sending and reads what the client
// still sends, for at most this long: closing a socket with unread input resets it, and the
// reset may reach the client before the response that told it why.
constexpr auto kLinger = std::chrono::seconds(2);

asio::ip::address Unmapped(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

}  // namespace

class HttpDoor::Connection : public std::enable_shared_from_this<HttpDoor::Connection> {
public:
    Connection(HttpDoor& door, asio::ip::tcp::socket socket, std::string peer)
        : m_door(door),
          m_socket(door.m_admission, std::move(socket), std::move(peer)),
          m_timer(door.m_io) {}

    void Start() {
        m_socket.Enter(shared_from_this(), [](Connection& self) { self.Close(); });
        Arm(m_door.m_options.requestTimeout);
        Read();
    }

    void Close() {
        // The door's set may hold the last reference: the connection stays until Close is done.
        const auto self = shared_from_this();
        // A timeout, an eviction, a failed transfer and Stop can each ask for the close; a later
        // call ends here and leaves the set and the count alone.
        if (!m_socket.Close()) {
            return;
        }
        m_timer.cancel();
        m_door.m_connections.erase(self);
        m_door.m_stats.clients = m_door.m_connections.size();
    }

private:
    void Arm(std::chrono::milliseconds timeout) {
        // Setting a new expiry cancels a wait still pending, whose handler then gets an error and
        // returns.
        m_timer.expires_after(timeout);
        m_timer.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            const auto self = weak.lock();
            if (error || !self || self->m_socket.Closed()) {
                return;
            }
            // A linger that runs out is an ordinary end; only the request, write and idle limits
            // count as timeouts.
            if (!self->m_lingering) {
                ++self->m_door.m_stats.timedOut;
            }
            self->Close();
        });
    }

    void Read() {
        m_socket.Receive(
            shared_from_this(), m_buffer,
            [](Connection& self, std::string_view bytes) {
                // Input after the last response is dropped, and reading goes on until the peer
                // closes or the linger time ends.
                if (self.m_lingering) {
                    self.Read();
                    return;
                }
                if (self.m_idle) {
                    // The first byte of the next request: from here its head has the request's
                    // time, as on a fresh connection.
                    self.m_idle = false;
                    self.Arm(self.m_door.m_options.requestTimeout);
                }
                self.m_received.append(bytes);
                self.Serve();
            },
            [](Connection& self, const asio::error_code&) { self.Close(); });
    }

    // Answers the request whose head has come in, or reads on for the rest of it.
    void Serve() {
        const auto end = HeadEnd(m_received);
        // A head of exactly kMaxRequestHead bytes passes. The second test is needed because one
        // read can bring both the excess and the end of the head.
        if ((!end && m_received.size() > kMaxRequestHead) || (end && *end > kMaxRequestHead)) {
            m_door.Log("http client " + m_socket.Peer() + " refused: request head over " +
                       std::to_string(kMaxRequestHead) + " bytes");
            Send(ErrorResponse(431), true, false);
            return;
        }
        if (!end) {
            Read();
            return;
        }
        const auto request = ParseRequestHead(std::string_view(m_received).substr(0, *end));
        // Only the head goes: bytes behind it begin the next request, which Sent looks at. Parsing
        // comes first because it reads from m_received.
        m_received.erase(0, *end);
        // A complete head is what counts against idleness: bytes of an unfinished one, as a
        // slow client sends them, do not keep the connection's place.
        m_socket.Touch();
        ++m_door.m_stats.requests;
        ++m_requests;
        if (!request) {
            Send(ErrorResponse(400), true, false);
            return;
        }
        // The count already includes this request, so with maxRequests at 100 the hundredth
        // response is the one that closes.
        const bool close = request->close || m_requests >= m_door.m_options.maxRequests;
        const Response response = WantsView(*request)
                                      ? Answer(*request, m_door.View(m_socket.Socket()))
                                      : Answer(*request, {});
        Send(response, close, request->method == "HEAD");
    }

    void Send(const Response& response, bool close, bool headOnly) {
        // Kept in a member because the asynchronous write doesn't copy the bytes. No read is
        // pending meanwhile, so no second response can overwrite them.
        m_output = Serialise(response, close, headOnly);
        Arm(m_door.m_options.writeTimeout);
        m_socket.Send(
            shared_from_this(), asio::buffer(m_output),
            [close](Connection& self) { self.Sent(close); },
            [](Connection& self, const asio::error_code&) { self.Close(); });
    }

    void Sent(bool close) {
        if (close) {
            asio::error_code ignored;
            m_socket.Socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
            m_lingering = true;
            m_received.clear();
            Arm(std::chrono::duration_cast<std::chrono::milliseconds>(kLinger));
            Read();
            return;
        }
        // A client may send two requests together. The second is then already here, and waiting
        // for more bytes could stall it. An oversized remainder goes to Serve too, which refuses
        // it.
        if (HeadEnd(m_received) || m_received.size() > kMaxRequestHead) {
            Arm(m_door.m_options.requestTimeout);
            Serve();
            return;
        }
        // With nothing left over the idle limit applies (5 s by default); a partial head gets the
        // request limit (10 s) from now.
        m_idle = m_received.empty();
        Arm(m_idle ? m_door.m_options.limits.idleTimeout : m_door.m_options.requestTimeout);
        Read();
    }

    HttpDoor& m_door;
    DoorSocket m_socket;
    asio::steady_timer m_timer;
    std::array<char, 2048> m_buffer{};
    std::string m_received;
    std::string m_output;
    std::size_t m_requests = 0;
    bool m_idle = false;
    bool m_lingering = false;
};

HttpDoor::HttpDoor(asio::io_context& io, const Instrument& instrument, HttpDoorOptions options)
    : m_io(io),
      m_instrument(instrument),
      m_options(std::move(options)),
      m_acceptor(io),
      m_admission(m_acceptor,
                  AdmissionRule{"http client", m_options.allowed, m_options.limits.maxClients,
                                m_options.log},
                  [this](asio::ip::tcp::socket socket, const std::string& peer) {
                      Admit(std::move(socket), peer);
                  }) {
    BindOrAdopt(m_acceptor, m_options.endpoint, m_options.handedSocket);
    m_admission.Start();
}

HttpDoor::~HttpDoor() {
    Stop();
}

asio::ip::tcp::endpoint HttpDoor::LocalEndpoint() const {
    return m_acceptor.local_endpoint();
}

void HttpDoor::Stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    // Accepting ends before the connections are closed, so that none joins the set while it is
    // being emptied.
    m_admission.Stop();
    CloseAll(m_connections, [](Connection& connection) { connection.Close(); });
}

void HttpDoor::Admit(asio::ip::tcp::socket socket, const std::string& peer) {
    auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
    // Inserted before Start, so that a Close finds the connection in the set and the count stays
    // right.
    m_connections.insert(connection);
    m_stats.clients = m_connections.size();
    connection->Start();
}

const HttpDoorStats& HttpDoor::Stats() const {
    // Refreshed on each call: a caller keeping the reference sees new admission figures only after
    // asking again.
    m_stats.admission = m_admission.Stats();
    return m_stats;
}

WebView HttpDoor::View(const asio::ip::tcp::socket& socket) const {
    WebView view;
    asio::error_code error;
    // The socket's own address is the one this client reached, even when the door listens on every
    // interface; the configured endpoint is the fallback.
    const asio::ip::tcp::endpoint local = socket.local_endpoint(error);
    const asio::ip::address address =
        error ? m_options.endpoint.address() : Unmapped(local.address());
    view.address = address.to_string();
    // Brackets keep the colons of an IPv6 address apart from a port: ::1 becomes [::1].
    view.host = address.is_v6() ? "[" + view.address + "]" : view.address;
    view.hostName = m_options.hostName;
    view.version = m_options.version;
    view.doors = m_options.doors;
    view.doors.http = error ? m_options.endpoint.port() : local.port();
    view.attenuators = m_instrument.Overview();
    view.network = ReadInterfaceFacts(view.address);
    return view;
}

void HttpDoor::Log(const std::string& line) const {
    // Calling an empty std::function throws, and the log is optional.
    if (m_options.log) {
        m_options.log(line);
    }
}

}  // namespace scpi::web
