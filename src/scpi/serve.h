// `serve`: the server with its device events and signals, until SIGINT or SIGTERM.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "scpi/server.h"

namespace scpi {

/// Listens as `options` say with sessions of `instrument`, which the system's device events
/// keep informed, and runs until interrupted. On `err`: where it listens and for which clients,
/// then one line per client accepted, refused and closed; `started` runs once the first line
/// is out. Trouble is said on `err` after `errorPrefix` ("dravix-cli: serve: "). 0 when it ran,
/// 1 when it could not listen.
int Serve(ServerOptions options, Instrument& instrument, std::ostream& err,
          const std::string& errorPrefix, const std::function<void()>& started = {});

/// The check the command line gets before anything listens: an address other than loopback
/// needs at least one allowed range. Empty when fine, else what to tell the user.
std::string ListenProblem(const ServerOptions& options);

}  // namespace scpi
