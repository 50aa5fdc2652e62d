// The one admission rule of the server's TCP doors (the raw socket, VXI-11's core and abort
// channels, the portmapper over TCP, HTTP): the accept loop with its back-off, the --allow
// ranges, and a table of the connections let in, at most a cap per door. A newcomer to a full
// door takes the place of the connection that has gone longest without doing anything, so that
// no number of clients that connect and say nothing can keep a legitimate one out; each door
// closes its own idle connections at its own limit.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/address_range.h"

namespace scpi {

/// Makes `acceptor` listen at `at`: on `handed`, a listening socket the service manager bound
/// there already (socket activation, POSIX only; -1: none), else bound here. Throws
/// asio::system_error when the endpoint cannot be bound.
void BindOrAdopt(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at,
                 int handed = -1);

/// Closes each of a door's connections, from a copy of its set: each one's Close takes it out.
template <class Connections, class Close>
void CloseAll(const Connections& connections, Close close) {
    const Connections copy = connections;
    for (const auto& connection : copy) {
        close(*connection);
    }
}

struct AdmissionRule {
    /// The start of the door's client lines ("client", "http client", ...).
    std::string clients = "client";
    /// Client ranges let in (ClientAllowed); empty: loopback clients only.
    std::vector<AddressRange> allowed;
    /// Connections at once, at least 1.
    std::size_t maxClients = 64;
    /// One line (without LF) for every client refused and every connection evicted; `serve`
    /// makes each an event.
    std::function<void(const std::string& line)> log;
};

struct AdmissionStats {
    std::size_t accepted = 0;
    std::size_t refusedByAddress = 0;
    /// Connections closed to make room for a new one.
    std::size_t evicted = 0;
    /// Failed accepts waited out (descriptors, buffers or memory short).
    std::size_t backedOff = 0;
};

class Admission {
public:
    using Clock = std::chrono::steady_clock;
    /// Makes a connection of the door for a socket let in; `peer` is its address as text.
    using Admit = std::function<void(asio::ip::tcp::socket socket, const std::string& peer)>;
    /// Closes an entry's connection without a line of its own: the eviction's line says it.
    using Evict = std::function<void()>;

    /// Accepts on `acceptor`, which must outlive the admission, once Start is called.
    Admission(asio::ip::tcp::acceptor& acceptor, AdmissionRule rule, Admit admit);
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

    void Start();
    /// Stops accepting and closes the acceptor; the door closes its connections (CloseAll).
    void Stop();

    /// Enters a connection of `peer` in the table, idle from now; the id is the door's to give
    /// back with Leave when the connection ends.
    std::uint64_t Enter(std::string peer, Evict evict);
    /// The connection did something that counts against idleness.
    void Touch(std::uint64_t id);
    void Leave(std::uint64_t id);

    std::size_t Size() const { return m_table.size(); }
    std::size_t Cap() const { return m_rule.maxClients; }
    const AdmissionStats& Stats() const { return m_stats; }

    /// The first retry's wait after a failed accept; it doubles up to kLongestBackOff.
    static constexpr auto kFirstBackOff = std::chrono::milliseconds(50);
    static constexpr auto kLongestBackOff = std::chrono::milliseconds(1000);

private:
    struct Entry {
        Clock::time_point last;
        std::string peer;
        Evict evict;
    };

    void Accept();
    void Take(asio::ip::tcp::socket socket);
    void BackOff(const asio::error_code& error);
    void Log(const std::string& line) const;

    asio::ip::tcp::acceptor& m_acceptor;
    AdmissionRule m_rule;
    Admit m_admit;
    asio::steady_timer m_retry;
    std::chrono::milliseconds m_backOff = kFirstBackOff;
    bool m_failing = false;
    /// By id: in the order let in, which breaks ties of idleness.
    std::map<std::uint64_t, Entry> m_table;
    std::uint64_t m_nextId = 1;
    AdmissionStats m_stats;
    bool m_stopped = false;
    /// Goes with the admission: an accept completing after it finds it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// "3.2 s", "250 ms", "5 s": how the client lines say a duration.
std::string DurationText(std::chrono::steady_clock::duration duration);

}  // namespace scpi
