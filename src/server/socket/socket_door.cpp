#include "server/socket/socket_door.h"

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "server/door_socket.h"
#include "server/listen_address.h"

namespace scpi {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

class SocketDoor::Client : public std::enable_shared_from_this<SocketDoor::Client> {
public:
    Client(SocketDoor& server, asio::ip::tcp::socket socket, std::string peer)
        : m_server(server),
          m_socket(server.m_admission, std::move(socket), std::move(peer)),
          m_idle(server.m_io),
          m_session(server.m_instrument.NewSession()),
          m_turns(server.m_io, *m_session, Hooks()),
          m_lastCommand(Clock::now()) {
        m_session->SetPeer(m_socket.Peer());
    }

    void Start() {
        m_socket.Enter(shared_from_this(), [](Client& self) { self.Close({}); });
        // A write's completion comes back on the loop; the turn it held up goes on from there.
        m_session->SetResume([weak = weak_from_this()] {
            const auto self = weak.lock();
            if (self && !self->m_socket.Closed() && !self->m_sending) {
                self->Turn();
            }
        });
        ArmIdleTimer();
        Read();
    }

    /// Closes the connection; without a reason it was evicted, which the admission has said.
    void Close(const std::string& reason) {
        if (!m_socket.Close()) {
            return;
        }
        m_idle.cancel();
        if (!reason.empty()) {
            m_server.Log("client " + m_socket.Peer() + " closed: " + reason);
        }
        m_server.Forget(this);
    }

private:
    // One timer per connection, armed for the idle deadline and armed again when it fires
    // early because a command came in the meantime, so that taking a command costs no timer
    // operation.
    void ArmIdleTimer() {
        m_idle.expires_at(m_lastCommand + m_server.m_options.limits.idleTimeout);
        m_idle.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            const auto self = weak.lock();
            if (error || !self || self->m_socket.Closed()) {
                return;
            }
            const auto timeout = self->m_server.m_options.limits.idleTimeout;
            if (self->m_session->SequenceRunning()) {
                self->Touch();
            }
            if (Clock::now() < self->m_lastCommand + timeout) {
                self->ArmIdleTimer();
                return;
            }
            ++self->m_server.m_stats.idleClosed;
            self->Close(self->m_sending
                            ? "overrun (its responses unread for " + DurationText(timeout) + ")"
                            : "idle (no command for " + DurationText(timeout) + ")");
        });
    }

    // What the turns do on a stream socket: the answers are sent before the next turn, and
    // reading resumes only when every line received has run and everything is sent, so that a
    // client that does not read its responses stops being read instead of filling memory. A
    // connection whose write is under way does nothing more until the write's completion resumes
    // it, so that its commands stay in order while the loop serves the others.
    TurnLoop::Hooks Hooks() {
        TurnLoop::Hooks hooks;
        hooks.turn = [this] { Turn(); };
        hooks.command = [this] { Touch(); };
        hooks.deliver = [this] {
            if (m_turns.Output().empty()) {
                return false;
            }
            Send();
            return true;
        };
        hooks.drained = [this] { Read(); };
        return hooks;
    }

    void Read() {
        m_socket.Receive(
            shared_from_this(), m_buffer,
            [](Client& self, std::string_view bytes) {
                self.m_turns.Feed(bytes);
                self.Turn();
            },
            [](Client& self, const asio::error_code& error) {
                self.Close(EndedBy(error, "receive"));
            });
    }

    void Turn() {
        if (m_socket.Closed()) {
            return;
        }
        m_server.m_stats.commands += m_turns.Run();
        std::size_t& peak = m_server.m_stats.peakClientBytes;
        peak = std::max(peak, m_turns.PeakHeld());
    }

    void Send() {
        m_sending = true;
        m_socket.Send(
            shared_from_this(), asio::buffer(m_turns.Output()),
            [](Client& self) {
                self.m_sending = false;
                self.m_turns.Output().clear();
                self.Turn();
            },
            [](Client& self, const asio::error_code& error) {
                self.m_sending = false;
                self.Close(EndedBy(error, "send"));
            });
    }

    void Touch() {
        m_lastCommand = Clock::now();
        m_socket.Touch();
    }

    SocketDoor& m_server;
    DoorSocket m_socket;
    asio::steady_timer m_idle;
    std::unique_ptr<LineHandler> m_session;
    TurnLoop m_turns;
    std::array<char, 4096> m_buffer{};
    Clock::time_point m_lastCommand;
    bool m_sending = false;
};

SocketDoor::SocketDoor(asio::io_context& io, Instrument& instrument, ServerOptions options)
    : m_io(io),
      m_instrument(instrument),
      m_options(std::move(options)),
      m_acceptor(io),
      m_admission(
          m_acceptor,
          AdmissionRule{"client", m_options.allowed, m_options.limits.maxClients, m_options.log},
          [this](asio::ip::tcp::socket socket, const std::string& peer) {
              Admit(std::move(socket), peer);
          }) {
    m_options.limits.maxClients = m_admission.Cap();
    BindOrAdopt(m_acceptor, m_options.endpoint, m_options.handedSocket);
    m_instrument.SetCompletionPost(
        [&io](std::function<void()> task) { asio::post(io, std::move(task)); });
    m_admission.Start();
}

SocketDoor::~SocketDoor() {
    Stop();
    // The loop may go before the instrument: writes still under way complete into nothing.
    m_instrument.SetCompletionPost({});
}

asio::ip::tcp::endpoint SocketDoor::LocalEndpoint() const {
    return m_acceptor.local_endpoint();
}

void SocketDoor::Stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    m_admission.Stop();
    CloseAll(m_clients, [](Client& client) { client.Close("server stopping"); });
}

void SocketDoor::Admit(asio::ip::tcp::socket socket, const std::string& peer) {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto client = std::make_shared<Client>(*this, std::move(socket), peer);
    m_clients.insert(client);
    m_stats.clients = m_clients.size();
    Log("client " + peer + " accepted (" + std::to_string(m_clients.size()) + " of " +
        std::to_string(m_options.limits.maxClients) + " connections)");
    client->Start();
}

const SocketDoorStats& SocketDoor::Stats() const {
    m_stats.admission = m_admission.Stats();
    return m_stats;
}

void SocketDoor::Forget(Client* client) {
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() == client) {
            m_clients.erase(it);
            break;
        }
    }
    m_stats.clients = m_clients.size();
}

void SocketDoor::Log(const std::string& line) const {
    if (m_options.log) {
        m_options.log(line);
    }
}

}  // namespace scpi
