// `serve`: the server with its device events and signals, until SIGINT or SIGTERM.
#pragma once

#include <ostream>

#include "scpi/server.h"

namespace scpi {

/// Listens as `options` say with sessions of `instrument`, which the system's device events
/// keep informed, prints the endpoint and the client ranges it takes to `out`, and runs until
/// interrupted. 0 when it ran, 1 when it could not listen (the reason on `err`).
int Serve(ServerOptions options, Instrument& instrument, std::ostream& out, std::ostream& err);

/// The check the command line gets before anything listens: an address other than loopback
/// needs at least one allowed range. Empty when fine, else what to tell the user.
std::string ListenProblem(const ServerOptions& options);

}  // namespace scpi
