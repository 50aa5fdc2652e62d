/*
 * Runs the two listeners of a VXI-11 server, one for core and one for abort connections, and owns
 * the channels and links behind them. An admitted socket becomes a channel in m_channels, and
 * channels add and end their links here. Each link's session runs in turns on the io_context;
 * after a turn, or when a link ends, PokeAll has every channel try its waiting call again. Work
 * queued on the loop carries a copy of m_alive and does nothing once the server is gone.
 */
#include "server/vxi11/core_server.h"

#include <algorithm>
#include <asio/post.hpp>
#include <functional>

#include "server/vxi11/core_channel.h"

namespace vxi11 {

// The admission rules read m_options, not the moved-from parameter, so m_options must be declared
// before the admissions in the class.
CoreServer::CoreServer(asio::io_context& io, scpi::Instrument& instrument,
                       scpi::ServerOptions options)
    : m_io(io),
      m_instrument(instrument),
      m_options(std::move(options)),
      m_core(io),
      m_abort(io),
      m_coreAdmission(m_core,
                      scpi::AdmissionRule{"VXI-11 client", m_options.allowed,
                                          m_options.limits.maxClients, m_options.log},
                      [this](asio::ip::tcp::socket socket, const std::string& peer) {
                          Admit(std::move(socket), peer, true);
                      }),
      m_abortAdmission(m_abort,
                       scpi::AdmissionRule{"VXI-11 abort client", m_options.allowed,
                                           m_options.limits.maxClients, m_options.log},
                       [this](asio::ip::tcp::socket socket, const std::string& peer) {
                           Admit(std::move(socket), peer, false);
                       }) {
    // Admit logs this limit, so it is set to the cap the admission applies.
    m_options.limits.maxClients = m_coreAdmission.Cap();
    scpi::BindOrAdopt(m_core, m_options.endpoint, m_options.handedSocket);
    // Port 0 lets the system pick a free port; AbortEndpoint() tells which one it became.
    scpi::BindOrAdopt(m_abort, {m_options.endpoint.address(), 0});
    // The hook captures the io_context and not the server, so it must be cleared before that
    // context goes away.
    m_instrument.SetCompletionPost(
        [&io](std::function<void()> task) { asio::post(io, std::move(task)); });
    m_coreAdmission.Start();
    m_abortAdmission.Start();
}

CoreServer::~CoreServer() {
    Stop();
    *m_alive = false;
    // The loop may go before the instrument: writes still under way complete into nothing.
    m_instrument.SetCompletionPost({});
}

asio::ip::tcp::endpoint CoreServer::CoreEndpoint() const {
    return m_core.local_endpoint();
}

asio::ip::tcp::endpoint CoreServer::AbortEndpoint() const {
    return m_abort.local_endpoint();
}

// Safe to repeat: the destructor calls it again after an explicit stop. Admission ends first, so
// that no channel joins while the others are being closed.
void CoreServer::Stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    m_coreAdmission.Stop();
    m_abortAdmission.Stop();
    scpi::CloseAll(m_channels, [](CoreChannel& channel) { channel.Close("server stopping"); });
}

void CoreServer::Admit(asio::ip::tcp::socket socket, const std::string& peer, bool core) {
    // A failure here is ignored, as the connection works without the option and small replies may
    // merely be delayed.
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto channel =
        std::make_shared<CoreChannel>(*this, std::move(socket), peer, core, m_nextChannel++);
    // The channel joins the set before it starts, so that Stop and PokeAll can reach it from its
    // first call on.
    m_channels.insert(channel);
    if (core) {
        Log("VXI-11 client " + peer + " accepted (" + std::to_string(m_coreAdmission.Size() + 1) +
            " of " + std::to_string(m_options.limits.maxClients) + " connections)");
    }
    channel->Start();
}

scpi::Admission& CoreServer::AdmissionOf(bool core) {
    return core ? m_coreAdmission : m_abortAdmission;
}

// Only the admission figures are refreshed here; the link count is kept current by AddLink and
// DestroyLink. The reference is to the member itself, so its values change later.
const CoreStats& CoreServer::Stats() const {
    m_stats.core = m_coreAdmission.Stats();
    m_stats.abort = m_abortAdmission.Stats();
    return m_stats;
}

// Erasing drops the set's share of the channel, which may be the last one. The loop must end
// there, as the iterator is no longer valid.
void CoreServer::Forget(CoreChannel* channel) {
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
        if (it->get() == channel) {
            m_channels.erase(it);
            break;
        }
    }
}

void CoreServer::Log(const std::string& line) const {
    if (m_options.log) {
        m_options.log(line);
    }
}

Link* CoreServer::FindLink(std::int32_t lid) {
    return m_links.Find(lid);
}

Link& CoreServer::AddLink(CoreChannel& owner, std::unique_ptr<scpi::LineHandler> session,
                          std::string key) {
    Link& link = m_links.Add(owner, std::move(session), std::move(key));
    const std::int32_t lid = link.id;
    // The link is looked up by id at each run instead of being captured, because it may have been
    // destroyed since the run was queued.
    const auto run = [this, lid, alive = m_alive] {
        if (!*alive) {
            return;
        }
        if (Link* found = FindLink(lid)) {
            found->turns->Run();
        }
    };
    scpi::TurnLoop::Hooks hooks;
    hooks.turn = run;
    hooks.turned = [this] { PokeAll(); };
    link.turns = std::make_unique<scpi::TurnLoop>(m_io, *link.session, std::move(hooks));
    link.session->SetResume(run);
    m_stats.links = m_links.Size();
    return link;
}

void CoreServer::DestroyLink(std::int32_t lid) {
    // The link leaves the table first but lives until this function returns, so its owner can
    // still be reached below while a lookup of the id finds nothing.
    const std::unique_ptr<Link> link = m_links.Remove(lid);
    if (!link) {
        return;
    }
    m_stats.links = m_links.Size();
    link->owner->ForgetLink(lid);
    // A call waiting on this link (only its own connection's can) is answered now rather than
    // at its time-out.
    link->owner->Abort(lid);
    // Calls on other links may have been waiting for a lock this one held.
    PokeAll();
}

bool CoreServer::LockedByOther(const Link& link) const {
    return m_links.LockedByOther(link);
}

// Requests made before the posted round runs are merged: three turns ending in a row cause one
// round.
void CoreServer::PokeAll() {
    if (m_pokePosted) {
        return;
    }
    m_pokePosted = true;
    asio::post(m_io, [this, alive = m_alive] {
        if (!*alive) {
            return;
        }
        // Cleared before the round, so that a poke asked for by an attempt queues another round
        // instead of being lost.
        m_pokePosted = false;
        // An attempt may lead to a channel being forgotten; the copy keeps the iteration valid and
        // the channels alive.
        const auto channels = m_channels;
        for (const auto& channel : channels) {
            channel->Attempt();
        }
    });
}

}  // namespace vxi11
