#include "scpi/server.h"

#include <algorithm>
#include <array>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

#include "scpi/line_assembler.h"

namespace scpi {

class Server::Client : public std::enable_shared_from_this<Server::Client> {
public:
    Client(Server& server, asio::ip::tcp::socket socket)
        : m_server(server),
          m_socket(std::move(socket)),
          m_idle(server.m_io),
          m_session(server.m_instrument.NewSession()) {}

    void Start() {
        ArmIdleTimer();
        Read();
    }

    void Close() {
        if (m_closed) {
            return;
        }
        m_closed = true;
        asio::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_idle.cancel();
        m_server.Forget(this);
    }

private:
    void ArmIdleTimer() {
        // Re-arming cancels the wait before, whose handler then sees operation_aborted.
        m_idle.expires_after(m_server.m_options.idleTimeout);
        m_idle.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            const auto self = weak.lock();
            if (!error && self && !self->m_closed) {
                ++self->m_server.m_stats.idleClosed;
                self->Close();
            }
        });
    }

    void Read() {
        m_socket.async_read_some(
            asio::buffer(m_buffer),
            [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                if (self->m_closed) {
                    return;
                }
                if (error) {
                    self->Close();
                    return;
                }
                self->ArmIdleTimer();
                self->m_lines.Append(std::string_view(self->m_buffer.data(), length));
                self->Process();
            });
    }

    // Runs complete lines until the output reaches its high-water mark or the input runs out,
    // then sends; reading resumes only when everything is sent, so a client that does not read
    // its responses stops being read instead of filling memory.
    void Process() {
        while (m_output.size() < kOutputHighWater) {
            const auto event = m_lines.Next();
            if (!event) {
                break;
            }
            if (event->kind == LineAssembler::Event::Overrun) {
                m_session->ReportDiscardedLine(m_lines.Limit());
                continue;
            }
            if (const auto response = m_session->HandleLine(event->line)) {
                m_output += *response;
                m_output += '\n';
            }
            NoteHeld();
        }
        NoteHeld();
        if (m_output.empty()) {
            Read();
            return;
        }
        asio::async_write(m_socket, asio::buffer(m_output),
                          [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                              if (self->m_closed) {
                                  return;
                              }
                              if (error) {
                                  self->Close();
                                  return;
                              }
                              self->m_output.clear();
                              self->Process();
                          });
    }

    void NoteHeld() {
        std::size_t& peak = m_server.m_stats.peakClientBytes;
        peak = std::max(peak, m_lines.Held() + m_output.size());
    }

    Server& m_server;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_idle;
    std::unique_ptr<LineHandler> m_session;
    LineAssembler m_lines;
    std::array<char, 4096> m_buffer{};
    std::string m_output;
    bool m_closed = false;
};

Server::Server(asio::io_context& io, Instrument& instrument, ServerOptions options)
    : m_io(io),
      m_instrument(instrument),
      m_options(std::move(options)),
      m_acceptor(io),
      m_retry(io) {
    m_acceptor.open(m_options.endpoint.protocol());
#ifdef _WIN32
    // Windows' SO_REUSEADDR would let any other socket bind the same port and take the server's
    // clients; SO_EXCLUSIVEADDRUSE forbids that. Windows needs no reuse to listen again at once
    // after a restart.
    using ExclusiveAddressUse =
        asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    m_acceptor.set_option(ExclusiveAddressUse(true));
#else
    // Lets a restarted server listen again while connections of the last one are in TIME_WAIT.
    m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#endif
    m_acceptor.bind(m_options.endpoint);
    m_acceptor.listen();
    Accept();
}

Server::~Server() {
    Stop();
}

asio::ip::tcp::endpoint Server::LocalEndpoint() const {
    return m_acceptor.local_endpoint();
}

void Server::Stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    asio::error_code ignored;
    m_acceptor.close(ignored);
    m_retry.cancel();
    const auto clients = m_clients;
    for (const auto& client : clients) {
        client->Close();
    }
}

bool Server::Allowed(const asio::ip::address& peer) const {
    if (m_options.allowed.empty()) {
        return peer.is_loopback() ||
               (peer.is_v6() && peer.to_v6().is_v4_mapped() &&
                asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).is_loopback());
    }
    return std::any_of(m_options.allowed.begin(), m_options.allowed.end(),
                       [&](const AddressRange& range) { return range.Contains(peer); });
}

void Server::Accept() {
    m_acceptor.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        // Aborted: the acceptor was closed, and the server may be gone already.
        if (error == asio::error::operation_aborted || m_stopped) {
            return;
        }
        if (!error) {
            asio::error_code peerError;
            const auto peer = socket.remote_endpoint(peerError);
            asio::error_code ignored;
            if (peerError || !Allowed(peer.address())) {
                ++m_stats.refusedByAddress;
                socket.close(ignored);
            } else if (m_clients.size() >= m_options.maxClients) {
                ++m_stats.refusedAtCapacity;
                socket.close(ignored);
            } else {
                ++m_stats.accepted;
                socket.set_option(asio::ip::tcp::no_delay(true), ignored);
                auto client = std::make_shared<Client>(*this, std::move(socket));
                m_clients.insert(client);
                m_stats.clients = m_clients.size();
                client->Start();
            }
        }
        if (error && error != asio::error::connection_aborted) {
            // Out of descriptors or memory: accepting again at once would fail again at once, so
            // the next attempt waits a moment instead of spinning.
            m_retry.expires_after(std::chrono::milliseconds(200));
            m_retry.async_wait([this](const asio::error_code& waitError) {
                if (!waitError && !m_stopped) {
                    Accept();
                }
            });
            return;
        }
        Accept();
    });
}

void Server::Forget(Client* client) {
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if (it->get() == client) {
            m_clients.erase(it);
            break;
        }
    }
    m_stats.clients = m_clients.size();
}

}  // namespace scpi
