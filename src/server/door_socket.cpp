/*
 * Words the reason a transfer failed, and closes a connection's socket together with its place in
 * the admission.
 */
#include "server/door_socket.h"

namespace scpi {

std::string EndedBy(const asio::error_code& error, const char* what) {
    if (error == asio::error::eof || error == asio::error::connection_reset ||
        error == asio::error::broken_pipe || error == asio::error::connection_aborted) {
        return "peer gone";
    }
    return std::string(what) + " failed: " + error.message();
}

bool DoorSocket::Close() {
    if (m_closed) {
        return false;
    }
    // Set before the socket closes, so that handlers completing afterwards return without calling
    // the door.
    m_closed = true;
    asio::error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_admission.Leave(m_entry);
    return true;
}

}  // namespace scpi
