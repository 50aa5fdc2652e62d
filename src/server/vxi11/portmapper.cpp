/*
 * Answers portmapper calls over TCP and UDP from a fixed list of mappings, and can instead ask a
 * running rpcbind to set or unset one. A TCP client passes the admission and becomes a Connection,
 * which assembles records, sends each one's answer and then reads on; a UDP call is answered
 * within the receive handler. Both doors take their replies from AnswerPortmap. Connections live
 * in the owner's set until they close, so the owner must outlive them. CallRpcbind stands apart
 * from the class and blocks its caller on an event loop of its own.
 */
#include "server/vxi11/portmapper.h"

#include <asio/steady_timer.hpp>
#include <random>

#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "rpc/xdr.h"
#include "server/door_socket.h"
#include "server/vxi11/vxi11_protocol.h"

namespace vxi11 {

namespace {

// Portmapper calls are a few dozen bytes; anything much longer is not one.
constexpr std::size_t kMaxPortmapRecord = 1024;

}  // namespace

class Portmapper::Connection : public std::enable_shared_from_this<Portmapper::Connection> {
public:
    Connection(Portmapper& owner, asio::ip::tcp::socket socket, std::string peer)
        : m_owner(owner),
          m_socket(owner.m_admission, std::move(socket), std::move(peer)),
          m_idle(owner.m_io) {}

    void Start() {
        // Needs the shared pointer that made the connection: shared_from_this would throw in a
        // constructor, hence a separate Start.
        m_socket.Enter(shared_from_this(), [](Connection& self) { self.Close(); });
        ArmIdleTimer();
        Read();
    }

    void Close() {
        // The set may hold the last reference: the connection stays until Close is done.
        const auto self = shared_from_this();
        // The timer, a failed read or send, a record too long and the owner's Stop all lead here;
        // only a true result goes on to cancel the timer and leave the set.
        if (!m_socket.Close()) {
            return;
        }
        m_idle.cancel();
        m_owner.m_connections.erase(self);
    }

private:
    // From the connection or its last call: a client that keeps asking keeps its connection.
    void ArmIdleTimer() {
        // Setting a new expiry cancels the wait before it, whose handler then comes with an error
        // and closes nothing.
        m_idle.expires_after(m_owner.m_idleTimeout);
        // A weak reference, so that a pending timer does not keep a closed connection in memory.
        m_idle.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            if (const auto self = weak.lock(); self && !error) {
                self->Close();
            }
        });
    }

    void Read() {
        m_socket.Receive(
            shared_from_this(), m_buffer,
            [](Connection& self, std::string_view bytes) {
                self.m_records.Append(bytes);
                self.Answer();
            },
            [](Connection& self, const asio::error_code&) { self.Close(); });
    }

    // Takes one record at a time, and the next only when the reply is sent, so replies keep the
    // order of the calls. Two calls arriving in one read are both answered before Read is called
    // again, at NeedMore.
    void Answer() {
        std::string record;
        switch (m_records.Next(record)) {
            case rpc::RecordAssembler::Status::TooLong:
                Close();
                return;
            case rpc::RecordAssembler::Status::NeedMore:
                Read();
                return;
            case rpc::RecordAssembler::Status::Record:
                break;
        }
        m_socket.Touch();
        ArmIdleTimer();
        const auto reply = AnswerPortmap(record, m_owner.m_mappings);
        if (!reply) {
            Answer();
            return;
        }
        // asio::buffer only points into the string, so the string is shared and goes along with
        // the send.
        auto framed = std::make_shared<const std::string>(rpc::FrameRecord(*reply));
        m_socket.Send(
            shared_from_this(), asio::buffer(*framed), [](Connection& self) { self.Answer(); },
            [](Connection& self, const asio::error_code&) { self.Close(); }, framed);
    }

    Portmapper& m_owner;
    scpi::DoorSocket m_socket;
    asio::steady_timer m_idle;
    // Keeps a partial record between reads: a call may arrive in pieces.
    rpc::RecordAssembler m_records{kMaxPortmapRecord};
    std::array<char, 1024> m_buffer{};
};

// The order matters: a handed UDP socket is adopted first, since TCP takes its port when no TCP
// socket was handed over; UDP, if not yet open, then follows TCP. The members are initialised in
// the header's order, so the admission rule must read m_allowed: `allowed` has been moved from by
// then.
Portmapper::Portmapper(asio::io_context& io, const asio::ip::address& address, unsigned short port,
                       std::vector<scpi::AddressRange> allowed, std::vector<Mapping> mappings,
                       const PortmapperSockets& handed, scpi::DoorLimits limits,
                       std::function<void(const std::string& line)> log)
    : m_io(io),
      m_allowed(std::move(allowed)),
      m_mappings(std::move(mappings)),
      m_idleTimeout(limits.idleTimeout),
      m_acceptor(io),
      m_admission(
          m_acceptor,
          scpi::AdmissionRule{"portmapper client", m_allowed, limits.maxClients, std::move(log)},
          [this](asio::ip::tcp::socket socket, const std::string& peer) {
              // In the set before Start, so that a Close during Start finds the connection there
              // to erase.
              auto connection = std::make_shared<Connection>(*this, std::move(socket), peer);
              m_connections.insert(connection);
              connection->Start();
          }),
      m_udp(io) {
#ifndef _WIN32
    // Bound already by the service manager, which may bind port 111 where we may not.
    if (handed.udp >= 0) {
        m_udp.assign(handed.udpAt.protocol(), handed.udp);
    }
#else
    (void)handed;
#endif
#ifdef _WIN32
    // As the raw socket's: no other socket may bind the port beside ours and take its calls.
    using ExclusiveAddressUse =
        asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
#endif
#ifndef _WIN32
    const bool tcpHanded = handed.tcp >= 0;
#else
    const bool tcpHanded = false;
#endif
    if (tcpHanded) {
        scpi::BindOrAdopt(m_acceptor, handed.tcpAt, handed.tcp);
    } else {
        // With UDP handed over at port 111, TCP binds 111 too, whatever `port` says.
        scpi::BindOrAdopt(m_acceptor,
                          {address, m_udp.is_open() ? m_udp.local_endpoint().port() : port});
    }
    // Port 0 for TCP lets the system choose; UDP takes the same number, so that both doors are
    // one portmapper.
    const unsigned short tcpPort = m_acceptor.local_endpoint().port();
    if (!m_udp.is_open()) {
        asio::ip::address udpAddress = address;
        if (!address.is_loopback()) {
            udpAddress = address.is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                         : asio::ip::address(asio::ip::address_v6::any());
        }
        const asio::ip::udp::endpoint udpAt(udpAddress, tcpPort);
        m_udp.open(udpAt.protocol());
#ifdef _WIN32
        m_udp.set_option(ExclusiveAddressUse(true));
#endif
        // Throws when another socket has the number: if the system chose 40001 for TCP, UDP tries
        // 40001 and no other.
        m_udp.bind(udpAt);
    }
    const unsigned short udpPort = m_udp.local_endpoint().port();
    // Done before either door starts, as the answers are read from this list: an entry left at 0
    // would tell a client that the program is not there.
    for (Mapping& mapping : m_mappings) {
        if (mapping.program == kPortmapProgram && mapping.port == 0) {
            mapping.port = mapping.protocol == kIpProtoUdp ? udpPort : tcpPort;
        }
    }
    m_admission.Start();
    Receive();
}

Portmapper::~Portmapper() {
    Stop();
}

asio::ip::tcp::endpoint Portmapper::TcpEndpoint() const {
    return m_acceptor.local_endpoint();
}

asio::ip::udp::endpoint Portmapper::UdpEndpoint() const {
    return m_udp.local_endpoint();
}

void Portmapper::Stop() {
    if (m_stopped) {
        return;
    }
    // Set before anything is closed, so that a datagram handler still to run does not start
    // another receive. It also makes the destructor's Stop do nothing after an earlier one.
    m_stopped = true;
    m_admission.Stop();
    asio::error_code ignored;
    m_udp.close(ignored);
    // Each Close erases its connection from this same set, which a plain loop over the set would
    // not survive.
    scpi::CloseAll(m_connections, [](Connection& connection) { connection.Close(); });
}

void Portmapper::Receive() {
    m_udp.async_receive_from(
        asio::buffer(m_datagram), m_sender,
        [this](const asio::error_code& error, std::size_t length) {
            if (error == asio::error::operation_aborted || m_stopped) {
                return;
            }
            // Other errors and clients outside the ranges get no answer, but the receiving goes
            // on: one bad datagram must not end the service.
            if (!error && scpi::ClientAllowed(m_allowed, m_sender.address())) {
                if (auto reply =
                        AnswerPortmap(std::string_view(m_datagram.data(), length), m_mappings)) {
                    // One answer per call, sent at once: a reply that cannot be sent is lost as
                    // a datagram may be, and the client asks again.
                    asio::error_code ignored;
                    m_udp.send_to(asio::buffer(*reply), m_sender, 0, ignored);
                }
            }
            // Only now, since the next receive writes over m_datagram and m_sender, which the
            // answer above still used.
            Receive();
        });
}

RpcbindAnswer CallRpcbind(bool set, const Mapping& mapping, const asio::ip::udp::endpoint& rpcbind,
                          std::chrono::milliseconds timeout) {
    asio::io_context io;
    asio::ip::udp::socket socket(io);
    asio::error_code error;
    socket.open(rpcbind.protocol(), error);
    if (!error) {
        // Connecting a UDP socket sends nothing; it limits what is received to this peer and lets
        // a refusal by its host come back as an error.
        socket.connect(rpcbind, error);
    }
    if (error) {
        return RpcbindAnswer::Absent;
    }
    // Tells the answer to this call from a late one to another.
    const auto xid = static_cast<std::uint32_t>(std::random_device()());
    rpc::XdrWriter args;
    args.U32(mapping.program);
    args.U32(mapping.version);
    args.U32(mapping.protocol);
    args.U32(mapping.port);
    const std::string call = rpc::CallMessage(xid, kPortmapProgram, kPortmapVersion,
                                              set ? kPmapSet : kPmapUnset, args.Bytes());
    socket.send(asio::buffer(call), 0, error);
    if (error) {
        return RpcbindAnswer::Absent;
    }
    std::optional<RpcbindAnswer> answer;
    std::array<char, 512> buffer{};
    // A std::function so that the handler can start it again. The references to locals hold
    // because handlers run only inside run_for below.
    std::function<void()> receive = [&] {
        socket.async_receive(
            asio::buffer(buffer), [&](const asio::error_code& received, std::size_t length) {
                if (received) {
                    // Refused (an ICMP port unreachable): no rpcbind listens.
                    answer = RpcbindAnswer::Absent;
                    return;
                }
                const auto reply = rpc::DecodeReply(std::string_view(buffer.data(), length));
                // A stray datagram is passed over without extending the wait: run_for counts from
                // its own start.
                if (!reply || reply->xid != xid) {
                    receive();
                    return;
                }
                rpc::XdrReader results(reply->body);
                bool done = false;
                // A call rejected, a failed status, a result that cannot be read and a plain false
                // all count as Refused, as something did answer.
                answer = reply->accepted && reply->status == rpc::AcceptStat::Success &&
                                 results.Bool(done) && done
                             ? RpcbindAnswer::Done
                             : RpcbindAnswer::Refused;
            });
    };
    receive();
    // Returns early once an answer is set, as no receive is then pending; at the time-out the
    // answer is still empty and becomes Absent.
    io.run_for(timeout);
    return answer.value_or(RpcbindAnswer::Absent);
}

}  // namespace vxi11
