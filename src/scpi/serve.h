// `serve`: the server with its device events and signals, until SIGINT or SIGTERM.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "scpi/server.h"
#include "scpi/web/web_doors.h"

namespace scpi {

/// Listens as `options` say with sessions of `instrument`, which the system's device events
/// keep informed, and runs until interrupted. On `err`: where it listens and for which clients,
/// then one line per client accepted, refused and closed; `started` runs once the first line
/// is out. Trouble is said on `err` after `errorPrefix` ("dravix-cli: serve: "). 0 when it ran,
/// 1 when it could not listen. With `web`, the HTTP door and the DNS-SD adverts open beside the
/// raw socket (scpi/web/web_doors.h), each saying where it is
/// once `started` has run.
int Serve(ServerOptions options, Instrument& instrument, std::ostream& err,
          const std::string& errorPrefix, const std::function<void()>& started = {},
          const std::optional<web::WebDoorOptions>& web = std::nullopt);

/// The check the command line gets before anything listens: an address other than loopback
/// needs at least one allowed range. Empty when fine, else what to tell the user.
std::string ListenProblem(const ServerOptions& options);

}  // namespace scpi
