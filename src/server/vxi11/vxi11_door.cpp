/*
 * Opens the VXI-11 door of a server and makes its core channel findable by port. The opener starts
 * the core server first, because the mapping needs its real port, then offers that mapping to
 * rpcbind, and serves a portmapper itself when nothing answers. What came of this is kept in the
 * door, whose Stop closes the servers and takes back a registration. A core that cannot listen, or
 * handed portmapper sockets that cannot be served, yield no door; other failures to publish the
 * port leave the core running with a warning.
 */
#include "server/vxi11/vxi11_door.h"

#include <cstdio>

#include "server/listen_address.h"
#include "server/vxi11/core_server.h"
#include "server/vxi11/portmapper.h"
#include "server/vxi11/vxi11_protocol.h"

namespace vxi11 {

namespace {

// rpcbind on the same machine answers at once or not at all (a closed port is refused at once).
constexpr auto kRpcbindWait = std::chrono::milliseconds(500);

std::string ClientsText(const std::vector<scpi::AddressRange>& allowed) {
    if (allowed.empty()) {
        return "loopback clients";
    }
    std::string text = "clients from";
    for (const scpi::AddressRange& range : allowed) {
        text += ' ' + range.network.to_string() + '/' + std::to_string(range.prefixLength);
    }
    return text;
}

// At least six hex digits: program 100000 gives 0x0186A0. The longest result, eight digits, fits
// the buffer.
std::string ProgramText(std::uint32_t program) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(program));
    return text;
}

class Vxi11DoorImpl : public scpi::Door {
public:
    Vxi11DoorImpl(std::unique_ptr<CoreServer> core, std::unique_ptr<Portmapper> portmapper,
                  std::optional<Mapping> registered, asio::ip::udp::endpoint rpcbind)
        : m_core(std::move(core)),
          m_portmapper(std::move(portmapper)),
          m_registered(registered),
          m_rpcbind(rpcbind) {
        // Our own portmapper's port, else that of the rpcbind that took the mapping, else none.
        // Worked out once, so it stays the same after Stop.
        if (m_portmapper) {
            m_portmapperPort = m_portmapper->TcpEndpoint().port();
        } else if (m_registered) {
            m_portmapperPort = m_rpcbind.port();
        }
    }

    std::optional<unsigned short> PortmapperPort() const override { return m_portmapperPort; }

    ~Vxi11DoorImpl() override {
        Stop();
        m_portmapper.reset();
        m_core.reset();
    }

    void Stop() override {
        if (m_portmapper) {
            m_portmapper->Stop();
        }
        if (m_core) {
            m_core->Stop();
        }
        if (m_registered) {
            // May block for up to kRpcbindWait when rpcbind has gone; its answer changes nothing.
            // The reset below keeps the destructor's Stop from sending a second UNSET.
            CallRpcbind(false, *m_registered, m_rpcbind, kRpcbindWait);
            m_registered.reset();
        }
    }

private:
    std::unique_ptr<CoreServer> m_core;
    std::unique_ptr<Portmapper> m_portmapper;
    std::optional<Mapping> m_registered;
    asio::ip::udp::endpoint m_rpcbind;
    std::optional<unsigned short> m_portmapperPort;
};

}  // namespace

scpi::DoorOpener Vxi11Door(DoorOptions options, std::string errorPrefix) {
    // The options and prefix are captured by value, as the opener may run after Vxi11Door has
    // returned.
    return [options, prefix = std::move(errorPrefix)](
               asio::io_context& io, scpi::Instrument& instrument,
               const scpi::ServerOptions& server,
               std::ostream& err) -> std::unique_ptr<scpi::Door> {
        scpi::ServerOptions coreOptions = server;
        coreOptions.endpoint.port(options.corePort);
        // The raw socket's own handed socket is not the core channel's.
        coreOptions.handedSocket = options.coreSocket;
        // A handed socket is bound already, so its own address replaces both the server's address
        // and corePort.
        if (options.coreSocket >= 0) {
            coreOptions.endpoint = options.coreAt;
        }
        std::unique_ptr<CoreServer> core;
        try {
            core = std::make_unique<CoreServer>(io, instrument, coreOptions);
        } catch (const asio::system_error& error) {
            err << prefix << "cannot listen for VXI-11 on "
                << scpi::EndpointText(coreOptions.endpoint) << ": " << error.code().message()
                << " (choose another port with --vxi11-port, or "
                << "serve without it with --no-vxi11)\n";
            return nullptr;
        }
        const std::string clients = ClientsText(server.allowed);
        err << "VXI-11 core on " << scpi::EndpointText(core->CoreEndpoint()) << " (abort channel "
            << scpi::EndpointText(core->AbortEndpoint()) << ") for " << clients << '\n';

        // The port is read back from the listening socket: corePort may be 0, which would register
        // no usable port.
        const Mapping coreMapping{kCoreProgram, kVersion, kIpProtoTcp, core->CoreEndpoint().port()};
        const bool handedPortmapper = options.portmapper.tcp >= 0 || options.portmapper.udp >= 0;
        // With the portmapper's sockets handed over, this is the portmapper: rpcbind cannot be
        // listening on them.
        const RpcbindAnswer answer =
            handedPortmapper ? RpcbindAnswer::Absent
                             : CallRpcbind(true, coreMapping, options.rpcbind, kRpcbindWait);
        const std::string rpcbindText =
            options.rpcbind.address().to_string() + ':' + std::to_string(options.rpcbind.port());
        // Only here does the door get the mapping, and so only here will Stop send an UNSET.
        if (answer == RpcbindAnswer::Done) {
            err << "VXI-11 core registered with rpcbind on " << rpcbindText << '\n' << std::flush;
            return std::make_unique<Vxi11DoorImpl>(std::move(core), nullptr, coreMapping,
                                                   options.rpcbind);
        }
        // A refusal still means that an rpcbind is running, so no portmapper is tried. Without a
        // mapping in the door, Stop does not ask rpcbind to drop an entry this server never made.
        if (answer == RpcbindAnswer::Refused) {
            err << prefix << "rpcbind on " << rpcbindText << " refused to register program "
                << ProgramText(kCoreProgram)
                << " (another VXI-11 server has it?): TCPIP::<host>::INSTR finds that server, not "
                   "this one\n"
                << std::flush;
            return std::make_unique<Vxi11DoorImpl>(std::move(core), nullptr, std::nullopt,
                                                   options.rpcbind);
        }
        // The server's address, not coreOptions', which a handed core socket may have replaced.
        const asio::ip::address address = server.endpoint.address();
        // Port 0 in the last two is filled in by Portmapper once its sockets are bound.
        const std::vector<Mapping> mappings{
            coreMapping,
            {kPortmapProgram, kPortmapVersion, kIpProtoTcp, 0},
            {kPortmapProgram, kPortmapVersion, kIpProtoUdp, 0},
        };
        try {
            auto portmapper = std::make_unique<Portmapper>(
                io, address, options.portmapPort, server.allowed, mappings, options.portmapper,
                kPortmapperLimits, server.log);
            err << "portmapper on " << scpi::EndpointText(portmapper->TcpEndpoint())
                << " (TCP, and UDP on " << portmapper->UdpEndpoint().address().to_string() << ':'
                << portmapper->UdpEndpoint().port() << ") for " << clients << '\n'
                << std::flush;
            return std::make_unique<Vxi11DoorImpl>(std::move(core), std::move(portmapper),
                                                   std::nullopt, options.rpcbind);
        } catch (const asio::system_error& error) {
            // Sockets handed over were meant to be served, so this fails the whole door; returning
            // destroys the core server too.
            if (handedPortmapper) {
                err << prefix << "cannot serve the portmapper on the sockets handed over: "
                    << error.code().message() << '\n'
                    << std::flush;
                return nullptr;
            }
            // Binding a low port such as 111 commonly needs a privilege; the hint is added for
            // that error alone, not for a port in use.
            const bool denied = error.code() == asio::error::access_denied;
            err << prefix << "no portmapper: rpcbind does not answer on " << rpcbindText
                << " and port " << options.portmapPort << " cannot be bound ("
                << error.code().message()
                << (denied ? "; it needs root or CAP_NET_BIND_SERVICE" : "")
                << "): VISA's TCPIP::<host>::INSTR and lxi discover will not find this server; "
                   "start rpcbind, or give clients the core port\n"
                << std::flush;
            // The core still serves clients that are given its port.
            return std::make_unique<Vxi11DoorImpl>(std::move(core), nullptr, std::nullopt,
                                                   options.rpcbind);
        }
    };
}

}  // namespace vxi11
