#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>

#include "server/service/service_manager.h"

namespace scpi {

namespace {

// "127.0.0.1:5025" or "[::1]:5025" of a bound socket; empty for any other family.
std::string LocalAddress(int descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return std::string(text) + ':' + std::to_string(ntohs(v4->sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        return '[' + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
    }
    return {};
}

}  // namespace

HandedSockets TakeHandedSockets() {
    HandedSockets handed;
    char** names = nullptr;
    // Unsetting the variables keeps the sockets from being taken twice, also by a child.
    const int count = sd_listen_fds_with_names(1, &names);
    if (count < 0) {
        handed.problem = "the sockets handed over (LISTEN_FDS) cannot be read";
        return handed;
    }
    for (int i = 0; i < count; ++i) {
        const int descriptor = SD_LISTEN_FDS_START + i;
        HandedSocket socket{names != nullptr && names[i] != nullptr ? names[i] : "unknown",
                            descriptor, LocalAddress(descriptor)};
        const bool stream = sd_is_socket(descriptor, AF_UNSPEC, SOCK_STREAM, 1) > 0;
        socket.datagram = !stream && sd_is_socket(descriptor, AF_UNSPEC, SOCK_DGRAM, -1) > 0;
        if (handed.problem.empty() && ((!stream && !socket.datagram) || socket.local.empty())) {
            handed.problem = "the socket handed over as " + socket.name +
                             " is neither a listening TCP socket nor a UDP socket of an IP "
                             "address (ListenStream= or ListenDatagram= want ADDR:PORT)";
        }
        handed.sockets.push_back(std::move(socket));
    }
    if (names != nullptr) {
        for (int i = 0; i < count; ++i) {
            std::free(names[i]);
        }
        std::free(names);
    }
    return handed;
}

void NotifyReady(const std::string& status) {
    sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void NotifyStopping() {
    sd_notify(0, "STOPPING=1");
}

}  // namespace scpi
