// What every TCP door does alike with one connection: its socket, its place in the door's
// admission (entered with the eviction that closes it, touched when the client does something,
// left as it closes), one receive or one send at a time that ends the connection on a failure
// and does nothing once it is closed. The door keeps what it makes of the bytes.
#pragma once

#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "server/admission.h"

namespace scpi {

/// Why a connection ended on a failed receive or send: the peer closing or resetting it is the
/// usual end of a client, anything else is said as the system says it.
std::string EndedBy(const asio::error_code& error, const char* what);

class DoorSocket {
public:
    DoorSocket(Admission& admission, asio::ip::tcp::socket socket, std::string peer)
        : m_admission(admission), m_socket(std::move(socket)), m_peer(std::move(peer)) {}

    /// Enters the connection in the admission's table; evicting it calls `evict` with the
    /// connection while it lives.
    template <class Connection, class Evict>
    void Enter(const std::shared_ptr<Connection>& connection, Evict evict) {
        m_entry = m_admission.Enter(m_peer, [weak = std::weak_ptr<Connection>(connection), evict] {
            if (const auto self = weak.lock()) {
                evict(*self);
            }
        });
    }

    /// The client did something that counts against idleness.
    void Touch() { m_admission.Touch(m_entry); }

    /// Shuts the socket both ways, closes it and leaves the admission; false when it was
    /// closed already, so that the door's own closing runs once.
    bool Close();
    bool Closed() const { return m_closed; }

    asio::ip::tcp::socket& Socket() { return m_socket; }
    const asio::ip::tcp::socket& Socket() const { return m_socket; }
    const std::string& Peer() const { return m_peer; }

    /// One receive into `buffer`, which `connection` owns and keeps until it completes:
    /// `received(connection, bytes)`, or `failed(connection, error)`; neither once it is closed.
    template <class Connection, class Buffer, class Received, class Failed>
    void Receive(std::shared_ptr<Connection> connection, Buffer& buffer, Received received,
                 Failed failed) {
        m_socket.async_read_some(asio::buffer(buffer),
                                 [this, connection = std::move(connection), &buffer, received,
                                  failed](const asio::error_code& error, std::size_t length) {
                                     if (m_closed) {
                                         return;
                                     }
                                     if (error) {
                                         failed(*connection, error);
                                         return;
                                     }
                                     received(*connection, std::string_view(buffer.data(), length));
                                 });
    }

    /// Sends all of `bytes`, which stay as they are until it completes (held by `keep`, or by
    /// the connection): `sent(connection)`, or `failed(connection, error)`; neither once it is
    /// closed.
    template <class Connection, class Sent, class Failed>
    void Send(std::shared_ptr<Connection> connection, asio::const_buffer bytes, Sent sent,
              Failed failed, std::shared_ptr<const std::string> keep = nullptr) {
        asio::async_write(m_socket, bytes,
                          [this, connection = std::move(connection), keep = std::move(keep), sent,
                           failed](const asio::error_code& error, std::size_t) {
                              if (m_closed) {
                                  return;
                              }
                              if (error) {
                                  failed(*connection, error);
                                  return;
                              }
                              sent(*connection);
                          });
    }

private:
    Admission& m_admission;
    asio::ip::tcp::socket m_socket;
    std::string m_peer;
    std::uint64_t m_entry = 0;
    bool m_closed = false;
};

}  // namespace scpi
