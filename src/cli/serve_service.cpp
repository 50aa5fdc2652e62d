#include "cli/serve_service.h"

#include "device/device_selection.h"
#include "server/service/service_manager.h"

namespace {

// Where a socket handed over goes, as its name and its type (SO_TYPE) say. systemd gives every
// socket of one socket unit the unit's one FileDescriptorName=, so a door that takes a stream
// and a datagram socket (the portmapper) tells them apart by type, and the VXI-11 unit's name
// covers the portmapper's two sockets and the core channel's, the portmapper's stream socket
// being the one on the portmapper's port.
enum class Door { Scpi, Vxi11Core, Portmapper, PortmapperUdp, Http };

struct DoorSocketName {
    const char* name;
    bool stream;    ///< takes a listening stream socket (ListenStream=)
    bool datagram;  ///< takes a datagram socket (ListenDatagram=)
};

constexpr DoorSocketName kDoorSockets[] = {
    {kScpiSocketName, true, false},          {kVxi11SocketName, true, true},
    {kVxi11CoreSocketName, true, false},     {kPortmapperSocketName, true, true},
    {kPortmapperUdpSocketName, false, true}, {kHttpSocketName, true, false},
};

// The portmapper's well-known port, where a VXI-11 unit's stream socket is the portmapper's
// unless the unit's datagram socket says another.
constexpr const char* kPortmapperPort = "111";

std::string KnownNames() {
    std::string names;
    for (const DoorSocketName& door : kDoorSockets) {
        names += (names.empty() ? "" : ", ") + std::string(door.name);
    }
    return names;
}

std::string PortOf(const std::string& local) {
    const std::size_t colon = local.rfind(':');
    return colon == std::string::npos ? std::string() : local.substr(colon + 1);
}

HandedDoorSocket& Slot(ServiceStart& start, Door door) {
    switch (door) {
        case Door::Scpi:
            return start.scpi;
        case Door::Vxi11Core:
            return start.vxi11Core;
        case Door::Portmapper:
            return start.portmapper;
        case Door::PortmapperUdp:
            return start.portmapperUdp;
        case Door::Http:
            break;
    }
    return start.http;
}

Door DoorOf(const std::string& name, bool datagram, const std::string& local,
            const std::string& vxi11PortmapperPort) {
    if (name == kScpiSocketName) {
        return Door::Scpi;
    }
    if (name == kVxi11CoreSocketName) {
        return Door::Vxi11Core;
    }
    if (name == kPortmapperSocketName || name == kPortmapperUdpSocketName) {
        return datagram ? Door::PortmapperUdp : Door::Portmapper;
    }
    if (name == kVxi11SocketName) {
        if (datagram) {
            return Door::PortmapperUdp;
        }
        return PortOf(local) == vxi11PortmapperPort ? Door::Portmapper : Door::Vxi11Core;
    }
    return Door::Http;
}

// Why `socket` cannot be served; empty when it can.
std::string TypeProblem(const scpi::HandedSocket& socket) {
    for (const DoorSocketName& door : kDoorSockets) {
        if (socket.name != door.name) {
            continue;
        }
        if (socket.datagram ? door.datagram : door.stream) {
            return {};
        }
        return "the socket handed over as " + socket.name + " is a " +
               (socket.datagram ? "datagram (UDP)" : "stream (TCP)") + " socket, where " +
               socket.name + " wants a " +
               (door.datagram ? "datagram socket (ListenDatagram=)"
                              : "listening stream socket (ListenStream=)");
    }
    return "a socket was handed over as " + socket.name +
           ", which no door of serve takes (FileDescriptorName= " + KnownNames() + ")";
}

}  // namespace

ServiceStart TakeServiceSockets() {
    const scpi::HandedSockets handed = scpi::TakeHandedSockets();
    ServiceStart start;
    if (!handed.problem.empty()) {
        start.problem = handed.problem;
        return start;
    }
    std::string vxi11PortmapperPort = kPortmapperPort;
    for (const scpi::HandedSocket& socket : handed.sockets) {
        if (socket.name == kVxi11SocketName && socket.datagram) {
            vxi11PortmapperPort = PortOf(socket.local);
        }
    }
    for (const scpi::HandedSocket& socket : handed.sockets) {
        std::string problem = TypeProblem(socket);
        HandedDoorSocket* slot = nullptr;
        if (problem.empty()) {
            slot = &Slot(start,
                         DoorOf(socket.name, socket.datagram, socket.local, vxi11PortmapperPort));
            if (slot->Handed()) {
                problem = "two " + std::string(socket.datagram ? "datagram" : "stream") +
                          " sockets were handed over as " + socket.name +
                          " for one door: serve takes one socket of each type for each door";
            }
        }
        if (!problem.empty()) {
            ServiceStart refused;
            refused.problem = std::move(problem);
            return refused;
        }
        *slot = {socket.descriptor, socket.local};
    }
    return start;
}

void NotifyServing(const std::string& endpoint) {
    const std::size_t attached = ListAttenuators().size();
    scpi::NotifyReady("serving SCPI" + (endpoint.empty() ? std::string() : " on " + endpoint) +
                      ", " + std::to_string(attached) +
                      (attached == 1 ? " attenuator attached" : " attenuators attached"));
}

void NotifyStopped() {
    scpi::NotifyStopping();
}
