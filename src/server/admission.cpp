#include "server/admission.h"

#include <algorithm>
#include <cstdio>

#include "server/listen_address.h"

namespace scpi {

void BindOrAdopt(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at, int handed) {
#ifndef _WIN32
    if (handed >= 0) {
        // Bound and listening already: the service manager made it, on a port the server itself
        // may not be allowed to bind (80, 111).
        acceptor.assign(at.protocol(), handed);
        return;
    }
#else
    static_cast<void>(handed);
#endif
    acceptor.open(at.protocol());
#ifdef _WIN32
    // Windows' SO_REUSEADDR would let any other socket bind the same port and take the door's
    // clients; SO_EXCLUSIVEADDRUSE forbids that. Windows needs no reuse to listen again at once
    // after a restart.
    using ExclusiveAddressUse =
        asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(ExclusiveAddressUse(true));
#else
    // Lets a restarted server listen again while connections of the last one are in TIME_WAIT.
    acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#endif
    acceptor.bind(at);
    acceptor.listen();
}

std::string DurationText(std::chrono::steady_clock::duration duration) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + " s";
    }
    if (ms < 1000) {
        return std::to_string(ms) + " ms";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

Admission::Admission(asio::ip::tcp::acceptor& acceptor, AdmissionRule rule, Admit admit)
    : m_acceptor(acceptor),
      m_rule(std::move(rule)),
      m_admit(std::move(admit)),
      m_retry(acceptor.get_executor()) {
    m_rule.maxClients = std::max<std::size_t>(m_rule.maxClients, 1);
}

Admission::~Admission() {
    Stop();
    *m_alive = false;
}

void Admission::Start() {
    Accept();
}

void Admission::Stop() {
    m_stopped = true;
    m_retry.cancel();
    asio::error_code ignored;
    m_acceptor.close(ignored);
}

void Admission::Accept() {
    m_acceptor.async_accept(
        [this, alive = m_alive](const asio::error_code& error, asio::ip::tcp::socket socket) {
            // Aborted: the acceptor was closed, and the door may be gone already.
            if (!*alive || m_stopped || error == asio::error::operation_aborted) {
                return;
            }
            if (!error) {
                m_failing = false;
                m_backOff = kFirstBackOff;
                Take(std::move(socket));
            } else if (error != asio::error::connection_aborted) {
                // A client that reset its connection before it was taken is nothing to wait
                // for; anything else (EMFILE, ENFILE, ENOBUFS, ENOMEM and Windows' WSAEMFILE,
                // WSAENOBUFS) fails again at once while it lasts, so the loop waits instead of
                // spinning.
                BackOff(error);
                return;
            }
            Accept();
        });
}

void Admission::BackOff(const asio::error_code& error) {
    ++m_stats.backedOff;
    if (!m_failing) {
        // Said once per run of failures: a loop short of descriptors would fill the log.
        Log(m_rule.clients + "s not accepted for now: " + error.message() + " (retrying)");
        m_failing = true;
    }
    m_retry.expires_after(m_backOff);
    m_backOff = std::min(m_backOff * 2, std::chrono::milliseconds(kLongestBackOff));
    m_retry.async_wait([this, alive = m_alive](const asio::error_code& waitError) {
        if (*alive && !waitError && !m_stopped) {
            Accept();
        }
    });
}

void Admission::Take(asio::ip::tcp::socket socket) {
    asio::error_code peerError;
    const auto peer = socket.remote_endpoint(peerError);
    const std::string peerText = peerError ? "(address unknown)" : EndpointText(peer);
    asio::error_code ignored;
    if (peerError || !ClientAllowed(m_rule.allowed, peer.address())) {
        ++m_stats.refusedByAddress;
        Log(m_rule.clients + " " + peerText + " refused: outside the allowed ranges");
        socket.close(ignored);
        return;
    }
    if (m_table.size() >= m_rule.maxClients) {
        // The earliest let in of the equally idle: the map runs in the order of the ids.
        auto victim = m_table.begin();
        for (auto it = m_table.begin(); it != m_table.end(); ++it) {
            if (it->second.last < victim->second.last) {
                victim = it;
            }
        }
        const Evict evict = std::move(victim->second.evict);
        Log(m_rule.clients + " " + victim->second.peer + " closed: evicted for " + peerText +
            ", idle longest (" + DurationText(Clock::now() - victim->second.last) + ")");
        m_table.erase(victim);
        ++m_stats.evicted;
        evict();
    }
    ++m_stats.accepted;
    m_admit(std::move(socket), peerText);
}

std::uint64_t Admission::Enter(std::string peer, Evict evict) {
    const std::uint64_t id = m_nextId++;
    m_table.emplace(id, Entry{Clock::now(), std::move(peer), std::move(evict)});
    return id;
}

void Admission::Touch(std::uint64_t id) {
    if (const auto found = m_table.find(id); found != m_table.end()) {
        found->second.last = Clock::now();
    }
}

void Admission::Leave(std::uint64_t id) {
    m_table.erase(id);
}

void Admission::Log(const std::string& line) const {
    if (m_rule.log) {
        m_rule.log(line);
    }
}

}  // namespace scpi
