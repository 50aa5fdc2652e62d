#include "cli/serve_service.h"

#include "device/device_selection.h"
#include "server/service/service_manager.h"

namespace {

struct DoorSocketName {
    const char* name;
    bool datagram;  ///< ListenDatagram= rather than ListenStream=
    HandedDoorSocket ServiceStart::*socket;
};

constexpr DoorSocketName kDoorSockets[] = {
    {kScpiSocketName, false, &ServiceStart::scpi},
    {kVxi11CoreSocketName, false, &ServiceStart::vxi11Core},
    {kPortmapperSocketName, false, &ServiceStart::portmapper},
    {kPortmapperUdpSocketName, true, &ServiceStart::portmapperUdp},
    {kHttpSocketName, false, &ServiceStart::http},
};

std::string KnownNames() {
    std::string names;
    for (const DoorSocketName& door : kDoorSockets) {
        names += (names.empty() ? "" : ", ") + std::string(door.name);
    }
    return names;
}

std::string Problem(const ServiceStart& start, const scpi::HandedSocket& socket) {
    for (const DoorSocketName& door : kDoorSockets) {
        if (socket.name != door.name) {
            continue;
        }
        if ((start.*door.socket).Handed()) {
            return "two sockets were handed over as " + socket.name +
                   ": serve takes one socket for each door";
        }
        if (socket.datagram != door.datagram) {
            return "the socket handed over as " + socket.name + " is a " +
                   (socket.datagram ? "datagram (UDP)" : "stream (TCP)") + " socket, where " +
                   socket.name + " wants a " +
                   (door.datagram ? "datagram socket (ListenDatagram=)"
                                  : "listening stream socket (ListenStream=)");
        }
        return {};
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
    for (const scpi::HandedSocket& socket : handed.sockets) {
        const std::string problem = Problem(start, socket);
        if (!problem.empty()) {
            return {{}, {}, {}, {}, {}, problem};
        }
        for (const DoorSocketName& door : kDoorSockets) {
            if (socket.name == door.name) {
                start.*door.socket = {socket.descriptor, socket.local};
            }
        }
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
