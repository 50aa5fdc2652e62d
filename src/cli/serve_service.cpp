#include "cli/serve_service.h"

#include "device/device_selection.h"
#include "scpi/service_manager.h"

ServiceStart TakeServiceSockets() {
    const scpi::HandedSockets handed = scpi::TakeHandedSockets();
    if (!handed.problem.empty()) {
        return {-1, {}, handed.problem};
    }
    if (handed.sockets.empty()) {
        return {};
    }
    const scpi::HandedSocket* socket = scpi::FindHandedSocket(handed, kScpiSocketName);
    if (socket == nullptr) {
        std::string names;
        for (const scpi::HandedSocket& other : handed.sockets) {
            names += (names.empty() ? "" : ", ") + other.name;
        }
        return {-1,
                {},
                "sockets were handed over (" + names + ") but none named " + kScpiSocketName +
                    " (FileDescriptorName=" + kScpiSocketName + " in the socket unit)"};
    }
    return {socket->descriptor, socket->local, {}};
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
