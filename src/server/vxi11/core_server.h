// VXI-11 on the server's event loop: the core channel (links, their reads and writes, locks) and
// the abort channel, each a TCP listener speaking ONC RPC. Each link is a session of the
// instrument with its own device choice, error queue and sequences, exactly as a raw-socket
// connection is; the address rules, idle time-out and client cap are the raw socket's. A link
// belongs to the connection that made it, and its abort to that connection's host.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "instrument/instrument.h"
#include "server/admission.h"
#include "server/serve_options.h"
#include "server/vxi11/core_procedures.h"
#include "server/vxi11/link_table.h"

namespace vxi11 {

/// Largest RPC record taken: a device_write of kMaxRecvSize with its headers.
inline constexpr std::size_t kMaxRecord = kMaxRecvSize + 1024;
/// Links one connection may hold at once.
inline constexpr std::size_t kLinksPerChannel = 16;

struct CoreStats {
    /// Each channel's door, as its admission counts them.
    scpi::AdmissionStats core;
    scpi::AdmissionStats abort;
    std::size_t idleClosed = 0;
    std::size_t links = 0;
};

class CoreServer {
public:
    /// Listens at once: the core channel at `options.endpoint` (port 0: the system chooses), or on
    /// `options.handedSocket` bound there already, the abort channel on the same address at a
    /// port the system chooses. Throws asio::system_error when either cannot be bound.
    /// `instrument` must outlive the server.
    CoreServer(asio::io_context& io, scpi::Instrument& instrument, scpi::ServerOptions options);
    ~CoreServer();
    CoreServer(const CoreServer&) = delete;
    CoreServer& operator=(const CoreServer&) = delete;

    asio::ip::tcp::endpoint CoreEndpoint() const;
    asio::ip::tcp::endpoint AbortEndpoint() const;

    /// Stops accepting and closes every connection, ending its links.
    void Stop();

    const CoreStats& Stats() const;

private:
    friend class CoreChannel;

    void Admit(asio::ip::tcp::socket socket, const std::string& peer, bool core);
    /// Each channel has its own door: a flood of abort connections takes no core channel's place.
    scpi::Admission& AdmissionOf(bool core);
    void Forget(CoreChannel* channel);
    void Log(const std::string& line) const;

    Link* FindLink(std::int32_t lid);
    /// A new link of `owner`, taking its turns as a raw socket's connection does; each one's
    /// output may answer a waiting read and its input may make room for a waiting write.
    Link& AddLink(CoreChannel& owner, std::unique_ptr<scpi::LineHandler> session, std::string key);
    /// Ends the link with its lock, answering the call waiting on it.
    void DestroyLink(std::int32_t lid);
    bool LockedByOther(const Link& link) const;
    /// Every call waiting for a lock, a response or room is tried again, once, from the loop.
    void PokeAll();

    asio::io_context& m_io;
    scpi::Instrument& m_instrument;
    scpi::ServerOptions m_options;
    asio::ip::tcp::acceptor m_core;
    asio::ip::tcp::acceptor m_abort;
    scpi::Admission m_coreAdmission;
    scpi::Admission m_abortAdmission;
    std::set<std::shared_ptr<CoreChannel>> m_channels;
    LinkTable m_links;
    std::uint64_t m_nextChannel = 0;
    bool m_pokePosted = false;
    bool m_stopped = false;
    /// The admissions' figures are taken in when asked for.
    mutable CoreStats m_stats;
    /// Goes with the server: tasks it posted find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace vxi11
