// `serve` under a service manager: the listening socket it is handed instead of the one it would
// bind, and what the manager is told once it serves and when it stops.
#pragma once

#include <string>

#include "scpi/server.h"

/// The name the socket unit gives the SCPI socket (FileDescriptorName=).
inline constexpr const char* kScpiSocketName = "scpi-raw";

struct ServiceStart {
    bool handed = false;  ///< `options` now serve the socket handed over
    std::string problem;  ///< why the sockets handed over cannot be served; empty when fine
};

/// Takes the sockets the service manager handed over; the one named kScpiSocketName becomes the
/// server's (its address replaces --listen's). Nothing changes when none was handed over.
ServiceStart TakeServiceSockets(scpi::ServerOptions& options);

/// READY=1, once the devices are enumerated and the server listens.
void NotifyServing(const scpi::ServerOptions& options);

/// STOPPING=1.
void NotifyStopped();
