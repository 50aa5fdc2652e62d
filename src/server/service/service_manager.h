// The service manager that may have started the server: the listening sockets it bound for it
// (socket activation, by the names its socket unit gives them) and what it is told of the
// server's start and stop. On systemd through its documented protocols; elsewhere nothing is handed
// over and nothing is told.
#pragma once

#include <string>
#include <vector>

namespace scpi {

/// A socket handed over at start: a listening TCP socket (ListenStream=) or a UDP socket
/// (ListenDatagram=).
struct HandedSocket {
    std::string name;  ///< FileDescriptorName= of the socket unit; "unknown" without one
    int descriptor = -1;
    std::string local;      ///< its address as ParseListenAddress reads it: "127.0.0.1:5025"
    bool datagram = false;  ///< UDP rather than a listening TCP socket
};

struct HandedSockets {
    std::vector<HandedSocket> sockets;
    /// What is wrong with a socket handed over (neither a listening TCP socket nor a UDP socket
    /// of an IP address); empty when fine.
    std::string problem;
};

/// Takes the sockets handed to this process (once: the variables that announce them are
/// cleared, so that no child takes them again). None when the process was not socket-activated.
HandedSockets TakeHandedSockets();

/// The socket named `name` of `handed`, or null.
const HandedSocket* FindHandedSocket(const HandedSockets& handed, const std::string& name);

/// Tells the service manager that the server serves (READY=1) with a status line.
void NotifyReady(const std::string& status);

/// Tells the service manager that the server is stopping (STOPPING=1).
void NotifyStopping();

}  // namespace scpi
