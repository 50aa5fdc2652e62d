// `serve`: the server with its device events and signals, until SIGINT or SIGTERM.
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/http/web_doors.h"
#include "server/socket/socket_door.h"

namespace scpi {

/// Another way in to the same instrument on the server's loop (VXI-11). Opened once the raw
/// socket listens, with the raw socket's options (its address, clients, limits and log), it says
/// on `err` where it listens; Stop comes with SIGINT or SIGTERM, and the
/// door goes before the loop and the raw socket's server.
class Door {
public:
    virtual ~Door() = default;
    virtual void Stop() = 0;
    /// The port at which clients find this door through the portmapper (its own, or rpcbind
    /// with the door registered); nullopt when they cannot.
    virtual std::optional<unsigned short> PortmapperPort() const { return std::nullopt; }
};

/// Opens a door; null when it cannot, with why said on `err`.
using DoorOpener = std::function<std::unique_ptr<Door>(
    asio::io_context& io, Instrument& instrument, const ServerOptions& options, std::ostream& err)>;

/// Listens as `options` say with sessions of `instrument`, which the system's device events
/// keep informed, and runs until interrupted. On `err`: where it listens and for which clients,
/// then one line per client accepted, refused and closed; `started` runs once the first line
/// is out. Trouble is said on `err` after `errorPrefix` ("dravix-cli: serve: "). 0 when it ran,
/// 1 when it could not listen. `doors` open after the raw socket, in order. With `web`, the HTTP
/// door and the DNS-SD adverts open beside them (scpi/web/web_doors.h), each saying where it is
/// once `started` has run. `ready` runs once every door is open, before the loop serves anyone.
int Serve(ServerOptions options, Instrument& instrument, std::ostream& err,
          const std::string& errorPrefix, const std::function<void()>& started = {},
          const std::vector<DoorOpener>& doors = {},
          const std::optional<web::WebDoorOptions>& web = std::nullopt,
          const std::function<void()>& ready = {});

/// The check the command line gets before anything listens: an address other than loopback
/// needs at least one allowed range. Empty when fine, else what to tell the user.
std::string ListenProblem(const ServerOptions& options);

}  // namespace scpi
