// systemd's side of a service, read and written as its protocols are documented: the sockets
// handed over (LISTEN_PID, LISTEN_FDS, LISTEN_FDNAMES, from descriptor 3 on) and the state
// notifications (a datagram to $NOTIFY_SOCKET). Both are a few lines of environment and one
// socket, so serve needs no libsystemd for them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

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

constexpr int kListenFdsStart = 3;

// The whole of a variable as a number in [0, limit], or -1.
long ReadCount(const char* text, long limit) {
    if (text == nullptr || *text < '0' || *text > '9') {
        return -1;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value <= limit ? value : -1;
}

// How many sockets the service manager handed this process (0 when none, or when they were
// meant for another process, such as the parent that started us), -1 when the variables are
// malformed. The variables are unset either way, so that no child takes the sockets again;
// the descriptors become close-on-exec for the same reason.
int ListenDescriptors(std::vector<std::string>& names) {
    const char* pidText = std::getenv("LISTEN_PID");
    const char* countText = std::getenv("LISTEN_FDS");
    const char* namesText = std::getenv("LISTEN_FDNAMES");
    int count = 0;
    if (pidText != nullptr) {
        const long pid = ReadCount(pidText, 1L << 30);
        const long fds = ReadCount(countText, 4096);
        if (pid < 0 || fds < 0) {
            count = -1;
        } else if (pid == static_cast<long>(getpid())) {
            count = static_cast<int>(fds);
        }
    }
    for (int i = 0; i < count; ++i) {
        const int descriptor = kListenFdsStart + i;
        const int flags = fcntl(descriptor, F_GETFD);
        if (flags < 0 || fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) < 0) {
            count = -1;
            break;
        }
    }
    if (count > 0 && namesText != nullptr) {
        std::string all = namesText;
        std::size_t from = 0;
        while (names.size() < static_cast<std::size_t>(count)) {
            const std::size_t colon = all.find(':', from);
            names.push_back(all.substr(from, colon == std::string::npos ? colon : colon - from));
            if (colon == std::string::npos) {
                break;
            }
            from = colon + 1;
        }
    }
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return count;
}

// A socket of this type; for a stream, listening as asked (1), not listening (0) or either (-1).
bool IsSocket(int descriptor, int type, int listening) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return false;
    }
    int actual = 0;
    socklen_t length = sizeof actual;
    if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &actual, &length) != 0 || actual != type) {
        return false;
    }
    if (listening >= 0) {
        int accepting = 0;
        length = sizeof accepting;
        if (getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length) != 0 ||
            (accepting != 0) != (listening != 0)) {
            return false;
        }
    }
    return true;
}

// One datagram to $NOTIFY_SOCKET: a path, or an abstract name written with a leading '@'. No
// service manager listening is not a fault of ours.
void Notify(const std::string& state) {
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (path == nullptr || (path[0] != '/' && path[0] != '@')) {
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    if (length < 2 || length > sizeof address.sun_path) {
        return;
    }
    std::memcpy(address.sun_path, path, length);
    if (address.sun_path[0] == '@') {
        address.sun_path[0] = '\0';
    }
    const int descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return;
    }
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
    sendto(descriptor, state.data(), state.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&address), size);
    close(descriptor);
}

}  // namespace

HandedSockets TakeHandedSockets() {
    HandedSockets handed;
    std::vector<std::string> names;
    const int count = ListenDescriptors(names);
    if (count < 0) {
        handed.problem = "the sockets handed over (LISTEN_FDS) cannot be read";
        return handed;
    }
    for (int i = 0; i < count; ++i) {
        const int descriptor = kListenFdsStart + i;
        const auto index = static_cast<std::size_t>(i);
        HandedSocket socket{
            index < names.size() && !names[index].empty() ? names[index] : "unknown", descriptor,
            LocalAddress(descriptor)};
        const bool stream = IsSocket(descriptor, SOCK_STREAM, 1);
        socket.datagram = !stream && IsSocket(descriptor, SOCK_DGRAM, -1);
        if (handed.problem.empty() && ((!stream && !socket.datagram) || socket.local.empty())) {
            handed.problem = "the socket handed over as " + socket.name +
                             " is neither a listening TCP socket nor a UDP socket of an IP "
                             "address (ListenStream= or ListenDatagram= want ADDR:PORT)";
        }
        handed.sockets.push_back(std::move(socket));
    }
    return handed;
}

void NotifyReady(const std::string& status) {
    Notify("READY=1\nSTATUS=" + status);
}

void NotifyStopping() {
    Notify("STOPPING=1");
}

}  // namespace scpi
