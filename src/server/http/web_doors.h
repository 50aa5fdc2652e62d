// The doors `serve` opens beside the raw socket: HTTP (the welcome page and the identification
// documents) and the DNS-SD adverts that lead discovery tools to all of them.
#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "instrument/instrument.h"
#include "server/adverts/service_adverts.h"
#include "server/serve_options.h"

namespace scpi::web {

/// Taken when no port is given and port 80 cannot be bound (it needs privileges on Linux).
inline constexpr unsigned short kHttpPort = 80;
inline constexpr unsigned short kHttpFallbackPort = 8080;

struct WebDoorOptions {
    bool http = true;
    /// Unset: 80, else 8080. Set (0 lets the system choose): that port or none.
    std::optional<unsigned short> httpPort;
    /// The HTTP door's socket as the service manager bound it (-1: bound here), at `httpAt`;
    /// it is served in place of httpPort.
    int httpSocket = -1;
    asio::ip::tcp::endpoint httpAt;
    bool adverts = true;
    /// The port VXI-11 clients ask (the portmapper's), set while they can find the VXI-11 door
    /// there: its resource strings and adverts are given only then, since they would otherwise
    /// lead nowhere, or to another server.
    std::optional<unsigned short> vxi11Port;
    std::string version;
    /// The registration the adverts go through; unset: the system's (StartServiceAdverts). A
    /// test hands in one of its own here rather than replacing the system's at link time.
    std::function<std::unique_ptr<adverts::ServiceAdverts>(
        const adverts::AdvertScope&, std::string& why, std::function<void(const std::string&)>)>
        startAdverts;
};

class WebDoors {
public:
    virtual ~WebDoors() = default;
    /// The attached attenuators may have changed: the adverts follow. On the loop.
    virtual void DevicesChanged() = 0;
    /// Closes the HTTP door; the adverts are withdrawn when the doors are destroyed.
    virtual void Stop() = 0;
};

/// Opens the doors on `io` for `instrument` beside the raw socket of `server` (its address, its
/// allowed ranges, its port) and says on `err` where each is. Null with `failed` set when a port
/// asked for cannot be bound (said after `errorPrefix`); a door that cannot open without having
/// been asked for is said in one line and left closed.
std::unique_ptr<WebDoors> StartWebDoors(asio::io_context& io, const Instrument& instrument,
                                        const ServerOptions& server, unsigned short scpiPort,
                                        const WebDoorOptions& options, std::ostream& err,
                                        const std::string& errorPrefix, bool& failed);

}  // namespace scpi::web
