// The portmapper clients ask for the VXI-11 core channel's port (program 100000 version 2, on
// port 111, TCP and UDP): answered here when no rpcbind runs and port 111 can be bound, and
// otherwise the mapping registered with the system's rpcbind.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "server/address_range.h"
#include "server/admission.h"
#include "server/door_limits.h"
#include "server/vxi11/portmap_answer.h"

namespace vxi11 {

/// Sockets bound for the portmapper by the service manager (socket activation; POSIX only),
/// each with its address; -1 where none was handed over. The portmapper owns them from then on.
struct PortmapperSockets {
    int tcp = -1;
    asio::ip::tcp::endpoint tcpAt;
    int udp = -1;
    asio::ip::udp::endpoint udpAt;
};

/// The portmapper's TCP door: the admission rule of every door, with its own cap and idle limit.
/// A portmapper client asks and goes: a connection without a call for 30 s is closed.
inline constexpr scpi::DoorLimits kPortmapperLimits{64, std::chrono::seconds(30)};

class Portmapper {
public:
    /// Binds TCP at `address`:`port` and UDP at the same (at the unspecified address of its
    /// family when `address` is not loopback, since broadcasts reach only sockets bound so).
    /// Throws asio::system_error when either cannot be bound. Clients outside `allowed` (empty:
    /// loopback only) get no answer. A socket in `handed` is served instead of binding that one;
    /// the other is then bound at the handed one's port. The mappings of the portmapper itself
    /// (port 0) get the port of their protocol's socket. `limits` bound the TCP door only: a
    /// UDP call holds nothing.
    Portmapper(asio::io_context& io, const asio::ip::address& address, unsigned short port,
               std::vector<scpi::AddressRange> allowed, std::vector<Mapping> mappings,
               const PortmapperSockets& handed = {}, scpi::DoorLimits limits = kPortmapperLimits,
               std::function<void(const std::string& line)> log = {});
    ~Portmapper();
    Portmapper(const Portmapper&) = delete;
    Portmapper& operator=(const Portmapper&) = delete;

    asio::ip::tcp::endpoint TcpEndpoint() const;
    asio::ip::udp::endpoint UdpEndpoint() const;
    void Stop();

private:
    class Connection;
    void Receive();

    asio::io_context& m_io;
    std::vector<scpi::AddressRange> m_allowed;
    std::vector<Mapping> m_mappings;
    std::chrono::milliseconds m_idleTimeout;
    asio::ip::tcp::acceptor m_acceptor;
    scpi::Admission m_admission;
    asio::ip::udp::socket m_udp;
    asio::ip::udp::endpoint m_sender;
    std::array<char, 1500> m_datagram{};
    std::set<std::shared_ptr<Connection>> m_connections;
    bool m_stopped = false;
};

/// What the system's rpcbind made of a SET or UNSET.
enum class RpcbindAnswer {
    Done,     ///< it answered true
    Refused,  ///< it answered false (for SET: another server has the program)
    Absent,   ///< nothing answered at the address in the time given
};

/// Sends PMAPPROC_SET (`set`) or PMAPPROC_UNSET for `mapping` over UDP to `rpcbind` and waits at
/// most `timeout` for the answer.
RpcbindAnswer CallRpcbind(bool set, const Mapping& mapping, const asio::ip::udp::endpoint& rpcbind,
                          std::chrono::milliseconds timeout);

}  // namespace vxi11
