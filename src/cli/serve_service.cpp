#include "cli/serve_service.h"

#include "device/device_selection.h"
#include "scpi/listen_address.h"
#include "scpi/service_manager.h"

ServiceStart TakeServiceSockets(scpi::ServerOptions& options) {
    const scpi::HandedSockets handed = scpi::TakeHandedSockets();
    if (!handed.problem.empty()) {
        return {false, handed.problem};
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
        return {false, "sockets were handed over (" + names + ") but none named " +
                           kScpiSocketName + " (FileDescriptorName=" + kScpiSocketName +
                           " in the socket unit)"};
    }
    const auto endpoint = scpi::ParseListenAddress(socket->local);
    if (!endpoint) {
        return {false, "the socket handed over as " + socket->name + " is bound to " +
                           socket->local + ", which is no address to serve"};
    }
    options.endpoint = *endpoint;
    options.handedSocket = socket->descriptor;
    return {true, {}};
}

void NotifyServing(const scpi::ServerOptions& options) {
    const std::size_t attached = ListAttenuators().size();
    scpi::NotifyReady("serving SCPI on " + scpi::EndpointText(options.endpoint) + ", " +
                      std::to_string(attached) +
                      (attached == 1 ? " attenuator attached" : " attenuators attached"));
}

void NotifyStopped() {
    scpi::NotifyStopping();
}
