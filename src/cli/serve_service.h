// `serve` under a service manager: the sockets it is handed instead of the ones its doors would
// bind, and what the manager is told once it serves and when it stops. Plain types only: the
// server's network headers and the device layer's must not meet in one file on Windows.
#pragma once

#include <string>

/// The names the socket units give the doors' sockets (FileDescriptorName=). systemd names every
/// socket of a unit alike: "portmapper" takes a stream and a datagram socket, and "vxi11" (the
/// VXI-11 unit) those two and the core channel's stream socket.
inline constexpr const char* kScpiSocketName = "scpi-raw";
inline constexpr const char* kVxi11SocketName = "vxi11";
inline constexpr const char* kVxi11CoreSocketName = "vxi11-core";
inline constexpr const char* kPortmapperSocketName = "portmapper";
inline constexpr const char* kPortmapperUdpSocketName = "portmapper-udp";
inline constexpr const char* kHttpSocketName = "http";

/// One door's socket as the service manager bound it.
struct HandedDoorSocket {
    int descriptor = -1;  ///< -1: none handed over, the door binds its own
    std::string local;    ///< its address, as ParseListenAddress reads it
    bool Handed() const { return descriptor >= 0; }
};

struct ServiceStart {
    HandedDoorSocket scpi;           ///< the raw SCPI socket (TCP)
    HandedDoorSocket vxi11Core;      ///< the VXI-11 core channel (TCP)
    HandedDoorSocket portmapper;     ///< the portmapper's TCP socket
    HandedDoorSocket portmapperUdp;  ///< the portmapper's UDP socket
    HandedDoorSocket http;           ///< the HTTP door (TCP)
    std::string problem;  ///< why the sockets handed over cannot be served; empty when fine
};

/// Takes the sockets the service manager handed over and gives each door the one of its name.
/// Nothing when none was handed over; a problem for a name no door knows, a socket of the wrong
/// type for its name, or two sockets for one door.
ServiceStart TakeServiceSockets();

/// READY=1 with a status line saying where it serves (`endpoint`, empty when not known), once the
/// devices are enumerated (this enumerates them) and every door is open.
void NotifyServing(const std::string& endpoint);

/// STOPPING=1.
void NotifyStopped();
