// The journal's native protocol, written straight to journald's datagram socket: every field of
// an event as a field of its entry, so that journalctl can select by any of them. The protocol
// is small and stable (systemd documents it as the journal's native protocol), and speaking it
// here keeps libsystemd, with the compression and crypto libraries it loads, out of every
// command that never writes to the journal.
//
// One datagram is one entry. A field is NAME=value and a newline; a value holding a newline is
// sent as NAME, a newline, its length as 64 bits little-endian, the value and a newline. An
// entry too large for a datagram goes as a sealed memory file passed over the socket instead.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "events/event_sink.h"

namespace events {

namespace {

constexpr char kJournalSocket[] = "/run/systemd/journal/socket";

void AppendField(std::string& entry, const std::string& name, const std::string& value) {
    entry += name;
    if (value.find('\n') == std::string::npos) {
        entry += '=';
        entry += value;
    } else {
        entry += '\n';
        std::uint64_t length = value.size();
        for (int i = 0; i < 8; ++i) {
            entry += static_cast<char>(length & 0xFF);
            length >>= 8;
        }
        entry += value;
    }
    entry += '\n';
}

class JournalSink : public EventSink {
public:
    JournalSink() : m_socket(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        std::memset(&m_address, 0, sizeof m_address);
        m_address.sun_family = AF_UNIX;
        std::memcpy(m_address.sun_path, kJournalSocket, sizeof kJournalSocket);
    }
    ~JournalSink() override {
        if (m_socket >= 0) {
            close(m_socket);
        }
    }
    JournalSink(const JournalSink&) = delete;
    JournalSink& operator=(const JournalSink&) = delete;

    void Emit(const Event& event) override {
        if (m_socket < 0) {
            return;
        }
        std::string entry;
        AppendField(entry, "MESSAGE", event.message);
        AppendField(entry, "PRIORITY", std::to_string(static_cast<int>(event.priority)));
        AppendField(entry, "SYSLOG_IDENTIFIER", "dravix-cli");
        for (const auto& [name, value] : event.fields) {
            // An empty field (no serial) is left out rather than matched as empty.
            if (!value.empty()) {
                AppendField(entry, name, value);
            }
        }
        const auto* address = reinterpret_cast<const sockaddr*>(&m_address);
        if (sendto(m_socket, entry.data(), entry.size(), MSG_NOSIGNAL, address, sizeof m_address) >=
            0) {
            return;
        }
        if (errno == EMSGSIZE || errno == ENOBUFS) {
            SendAsFile(entry);
        }
        // Otherwise journald is away: an event is not worth blocking or failing a write for.
    }

private:
    // journald takes an oversized entry as a memory file it can trust not to change: sealed
    // against writes and resizing before it is passed.
    void SendAsFile(const std::string& entry) {
        const int file = memfd_create("journal-entry", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (file < 0) {
            return;
        }
        if (write(file, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()) &&
            fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) ==
                0) {
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_name = &m_address;
            message.msg_namelen = sizeof m_address;
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(header), &file, sizeof(int));
            sendmsg(m_socket, &message, MSG_NOSIGNAL);
        }
        close(file);
    }

    int m_socket;
    sockaddr_un m_address{};
};

}  // namespace

std::unique_ptr<EventSink> MakeJournalSink() {
    return std::make_unique<JournalSink>();
}

}  // namespace events
