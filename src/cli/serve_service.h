// `serve` under a service manager: the listening socket it is handed instead of the one it would
// bind, and what the manager is told once it serves and when it stops. Plain types only: the
// server's network headers and the device layer's must not meet in one file on Windows.
#pragma once

#include <string>

/// The name the socket unit gives the SCPI socket (FileDescriptorName=).
inline constexpr const char* kScpiSocketName = "scpi-raw";

struct ServiceStart {
    int descriptor = -1;  ///< the SCPI socket handed over; -1 for none
    std::string local;    ///< its address, as ParseListenAddress reads it
    std::string problem;  ///< why the sockets handed over cannot be served; empty when fine
};

/// Takes the sockets the service manager handed over and finds the one named kScpiSocketName.
/// Nothing when none was handed over.
ServiceStart TakeServiceSockets();

/// READY=1 with a status line saying where it serves (`endpoint`, empty when not known), once the
/// devices are enumerated (this enumerates them) and the server listens.
void NotifyServing(const std::string& endpoint);

/// STOPPING=1.
void NotifyStopped();
