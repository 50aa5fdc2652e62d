// A VXI-11 channel: one TCP connection speaking ONC RPC, its calls answered one at a time and in
// order. A core channel makes links and drives them (writes, reads, locks, the generic calls),
// each call that cannot be answered at once waiting as the one pending call; an abort channel
// aborts the pending call of a link of its host's core channel.
#pragma once

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "server/door_socket.h"
#include "server/vxi11/core_procedures.h"
#include "server/vxi11/link_table.h"

namespace vxi11 {

class CoreServer;

class CoreChannel : public std::enable_shared_from_this<CoreChannel> {
public:
    using Clock = std::chrono::steady_clock;

    CoreChannel(CoreServer& server, asio::ip::tcp::socket socket, std::string peer, bool core,
                std::uint64_t serial);

    void Start();

    /// Closes the connection; without a reason it was evicted, which the admission has said.
    void Close(const std::string& reason);

    bool Core() const { return m_core; }
    std::uint64_t Serial() const { return m_serial; }
    Clock::time_point LastCall() const { return m_lastCall; }
    void ForgetLink(std::int32_t lid) { m_links.erase(lid); }
    std::size_t LinkCount() const { return m_links.size(); }
    /// The client's host address, as an abort is matched to the links of its core channel.
    const std::optional<asio::ip::address>& Host() const { return m_host; }

    /// The link `lid` when this connection made it. A link answers only its own connection: to
    /// any other its id names nothing (error 4), so that an id seen or guessed elsewhere neither
    /// drives, locks nor ends it.
    Link* OwnLink(std::int32_t lid) const;

    /// Tries the call that waits again; `expired`: its time is up.
    void Attempt(bool expired = false);

    /// Answers the call that waits on `lid` as aborted.
    bool Abort(std::int32_t lid);

private:
    // A call that cannot be answered at once: first, while another link holds the device's lock,
    // it waits for the lock (with the wait-lock flag, for lock_timeout); then `step` is tried until
    // it gives the results, and with `expired` once io_timeout has passed.
    struct Pending {
        std::uint32_t xid = 0;
        std::int32_t lid = 0;
        bool lockPhase = false;
        bool waitLock = false;
        std::uint32_t ioTimeoutMs = 0;
        std::function<std::optional<std::string>(bool expired)> step;
        std::function<std::string()> onLocked;
        std::function<std::string()> onAbort;
        std::uint64_t generation = 0;
    };

    void Touch();

    void ArmIdleTimer();

    void Read();

    // Calls are answered one at a time, in order: the next record is taken only once the reply
    // to the last is sent, and reading resumes only when every record received is answered.
    void Drain();

    void Send(std::string message);

    void Reply(std::uint32_t xid, const std::string& results);

    // Ends the waiting call with what one of its answers makes. The call is taken out first:
    // the answer may end the link (a refused create_link), which looks for calls to abort.
    void Complete(std::function<std::string()> Pending::*answer);

    void Arm(std::uint32_t ms);

    /// Runs `step` for link `lid` after the lock check: at once when nothing holds it up, else as
    /// the pending call.
    void Run(std::uint32_t xid, const Link& link, std::uint32_t flags, std::uint32_t lockTimeoutMs,
             std::uint32_t ioTimeoutMs, std::function<std::optional<std::string>(bool)> step,
             std::function<std::string()> onLocked, std::function<std::string()> onAbort);

    void Handle(const std::string& record);

    bool HandleAbort(const rpc::Call& call);

    // Each handler reads its arguments, answers GARBAGE_ARGS (by returning false) when they are
    // not exactly the procedure's, and otherwise replies, at once or once its call has waited.
    bool HandleCore(const rpc::Call& call);

    bool CreateLink(std::uint32_t xid, const std::optional<CreateLinkArgs>& args);

    bool DeviceWrite(std::uint32_t xid, std::optional<WriteArgs> args);

    bool DeviceRead(std::uint32_t xid, const std::optional<ReadArgs>& args);

    bool Generic(std::uint32_t xid, std::uint32_t procedure,
                 const std::optional<GenericArgs>& args);

    bool DeviceLock(std::uint32_t xid, const std::optional<LockArgs>& args);

    void Lock(std::int32_t lid);

    std::int32_t Unlock(std::int32_t lid);

    std::int32_t DestroyOwnLink(std::int32_t lid);

    CoreServer& m_server;
    scpi::DoorSocket m_socket;
    /// The client's host address, as an abort is matched to the links of its core channel.
    std::optional<asio::ip::address> m_host;
    bool m_core;
    std::uint64_t m_serial;
    asio::steady_timer m_idle;
    asio::steady_timer m_wait;
    rpc::RecordAssembler m_records;
    std::array<char, 4096> m_buffer{};
    std::set<std::int32_t> m_links;
    std::optional<Pending> m_pending;
    Clock::time_point m_lastCall;
    bool m_sending = false;
};

}  // namespace vxi11
