#include "vxi11/core_server.h"

#include <algorithm>
#include <array>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "rpc/xdr.h"
#include "scpi/line_assembler.h"
#include "scpi/listen_address.h"
#include "vxi11/vxi11_protocol.h"

namespace vxi11 {

namespace {

using Clock = std::chrono::steady_clock;

/// The longest device name create_link takes.
constexpr std::size_t kMaxDeviceName = 256;
/// Complete lines a link holds before its session has taken them; a write that would go beyond
/// waits for room.
constexpr std::size_t kMaxQueuedBytes = 64 * 1024;
/// Time-outs are milliseconds in 32 bits; a day is as long as any is waited.
constexpr std::uint32_t kLongestWaitMs = 24 * 60 * 60 * 1000;

std::string ErrorResult(std::int32_t error) {
    rpc::XdrWriter writer;
    writer.I32(error);
    return writer.Take();
}

std::string WriteResult(std::int32_t error, std::uint32_t size) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.U32(size);
    return writer.Take();
}

std::string ReadResult(std::int32_t error, std::uint32_t reason, std::string_view data) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.U32(reason);
    writer.Opaque(data);
    return writer.Take();
}

std::string CreateLinkResult(std::int32_t error, std::int32_t lid, unsigned short abortPort,
                             std::uint32_t maxRecv) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.I32(lid);
    writer.U32(abortPort);
    writer.U32(maxRecv);
    return writer.Take();
}

/// The address of the socket's peer, an IPv4 client seen on a dual-stack socket as IPv4; nullopt
/// when it cannot be had.
std::optional<asio::ip::address> PeerHost(const asio::ip::tcp::socket& socket) {
    asio::error_code error;
    const asio::ip::address address = socket.remote_endpoint(error).address();
    if (error) {
        return std::nullopt;
    }
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

std::string EndedBy(const asio::error_code& error, const char* what) {
    if (error == asio::error::eof || error == asio::error::connection_reset ||
        error == asio::error::broken_pipe || error == asio::error::connection_aborted) {
        return "peer gone";
    }
    return std::string(what) + " failed: " + error.message();
}

}  // namespace

struct CoreServer::Link {
    std::int32_t id = 0;
    Channel* owner = nullptr;
    std::unique_ptr<scpi::LineHandler> session;
    /// The attenuator's path when the link was made; empty when its choice found none then.
    std::string key;
    /// The line being received, not yet ended by LF or END.
    std::string partial;
    bool discarding = false;
    std::deque<std::string> lines;
    std::size_t queuedBytes = 0;
    /// What the session answered and the client has not read.
    std::string output;
    bool turnPosted = false;

    /// Work is under way that will answer: lines to take, or the session's line still running.
    bool Due() const { return !lines.empty() || session->LineUnfinished(); }
};

class CoreServer::Channel : public std::enable_shared_from_this<CoreServer::Channel> {
public:
    Channel(CoreServer& server, asio::ip::tcp::socket socket, std::string peer, bool core,
            std::uint64_t serial)
        : m_server(server),
          m_socket(std::move(socket)),
          m_peer(std::move(peer)),
          m_host(PeerHost(m_socket)),
          m_core(core),
          m_serial(serial),
          m_idle(server.m_io),
          m_wait(server.m_io),
          m_records(kMaxRecord),
          m_lastCall(Clock::now()) {}

    void Start() {
        m_entry = m_server.AdmissionOf(m_core).Enter(m_peer, [weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->Close({});
            }
        });
        ArmIdleTimer();
        Read();
    }

    /// Closes the connection; without a reason it was evicted, which the admission has said.
    void Close(const std::string& reason) {
        if (m_closed) {
            return;
        }
        // The server's set may hold the last reference: the channel stays until Close is done.
        const auto self = shared_from_this();
        m_closed = true;
        asio::error_code ignored;
        m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
        m_idle.cancel();
        m_wait.cancel();
        m_pending.reset();
        for (const std::int32_t lid : std::vector<std::int32_t>(m_links.begin(), m_links.end())) {
            m_server.DestroyLink(lid);
        }
        m_server.AdmissionOf(m_core).Leave(m_entry);
        if (!reason.empty()) {
            m_server.Log(std::string(m_core ? "VXI-11 client " : "VXI-11 abort client ") + m_peer +
                         " closed: " + reason);
        }
        m_server.Forget(this);
    }

    bool Core() const { return m_core; }
    std::uint64_t Serial() const { return m_serial; }
    Clock::time_point LastCall() const { return m_lastCall; }
    void ForgetLink(std::int32_t lid) { m_links.erase(lid); }
    std::size_t LinkCount() const { return m_links.size(); }

    /// The link `lid` when this connection made it. A link answers only its own connection: to
    /// any other its id names nothing (error 4), so that an id seen or guessed elsewhere neither
    /// drives, locks nor ends it.
    Link* OwnLink(std::int32_t lid) const {
        Link* link = m_server.FindLink(lid);
        return link != nullptr && link->owner == this ? link : nullptr;
    }

    /// Tries the call that waits again; `expired`: its time is up.
    void Attempt(bool expired = false) {
        if (!m_pending || m_closed) {
            return;
        }
        Pending& pending = *m_pending;
        if (pending.lockPhase) {
            const Link* link = OwnLink(pending.lid);
            if (link != nullptr && m_server.LockedByOther(*link)) {
                if (expired || !pending.waitLock) {
                    Complete(&Pending::onLocked);
                }
                return;
            }
            pending.lockPhase = false;
            expired = false;
            Arm(pending.ioTimeoutMs);
        }
        if (std::optional<std::string> results = pending.step(expired)) {
            const std::uint32_t xid = pending.xid;
            m_pending.reset();
            m_wait.cancel();
            Reply(xid, *results);
        }
    }

    /// Answers the call that waits on `lid` as aborted.
    bool Abort(std::int32_t lid) {
        if (!m_pending || m_pending->lid != lid) {
            return false;
        }
        Complete(&Pending::onAbort);
        return true;
    }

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

    void Touch() {
        m_lastCall = Clock::now();
        m_server.AdmissionOf(m_core).Touch(m_entry);
    }

    void ArmIdleTimer() {
        m_idle.expires_at(m_lastCall + m_server.m_options.idleTimeout);
        m_idle.async_wait([weak = weak_from_this()](const asio::error_code& error) {
            const auto self = weak.lock();
            if (error || !self || self->m_closed) {
                return;
            }
            // A call waiting, or a sequence one of its links runs, keeps the connection.
            bool busy = self->m_pending.has_value();
            for (const std::int32_t lid : self->m_links) {
                const Link* link = self->OwnLink(lid);
                busy = busy || (link != nullptr && link->session->SequenceRunning());
            }
            if (busy) {
                self->Touch();
            }
            const auto timeout = self->m_server.m_options.idleTimeout;
            if (Clock::now() < self->m_lastCall + timeout) {
                self->ArmIdleTimer();
                return;
            }
            ++self->m_server.m_stats.idleClosed;
            self->Close(
                "idle (no call for " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
                " s)");
        });
    }

    void Read() {
        m_socket.async_read_some(
            asio::buffer(m_buffer),
            [self = shared_from_this()](const asio::error_code& error, std::size_t length) {
                if (self->m_closed) {
                    return;
                }
                if (error) {
                    self->Close(EndedBy(error, "receive"));
                    return;
                }
                self->m_records.Append(std::string_view(self->m_buffer.data(), length));
                self->Drain();
            });
    }

    // Calls are answered one at a time, in order: the next record is taken only once the reply
    // to the last is sent, and reading resumes only when every record received is answered.
    void Drain() {
        while (!m_closed && !m_pending && !m_sending) {
            std::string record;
            switch (m_records.Next(record)) {
                case rpc::RecordAssembler::Status::Record:
                    Touch();
                    Handle(record);
                    break;
                case rpc::RecordAssembler::Status::NeedMore:
                    Read();
                    return;
                case rpc::RecordAssembler::Status::TooLong:
                    Close("record longer than " + std::to_string(kMaxRecord) + " bytes");
                    return;
            }
        }
    }

    void Send(std::string message) {
        m_sending = true;
        auto framed = std::make_shared<std::string>(rpc::FrameRecord(message));
        asio::async_write(
            m_socket, asio::buffer(*framed),
            [self = shared_from_this(), framed](const asio::error_code& error, std::size_t) {
                self->m_sending = false;
                if (self->m_closed) {
                    return;
                }
                if (error) {
                    self->Close(EndedBy(error, "send"));
                    return;
                }
                self->Drain();
            });
    }

    void Reply(std::uint32_t xid, const std::string& results) {
        Send(rpc::AcceptedReply(xid, rpc::AcceptStat::Success, results));
    }

    // Ends the waiting call with what one of its answers makes. The call is taken out first:
    // the answer may end the link (a refused create_link), which looks for calls to abort.
    void Complete(std::function<std::string()> Pending::*answer) {
        Pending pending = std::move(*m_pending);
        m_pending.reset();
        m_wait.cancel();
        Reply(pending.xid, (pending.*answer)());
    }

    void Arm(std::uint32_t ms) {
        const std::uint64_t generation = ++m_pending->generation;
        m_wait.expires_after(std::chrono::milliseconds(std::min(ms, kLongestWaitMs)));
        m_wait.async_wait([weak = weak_from_this(), generation](const asio::error_code& error) {
            const auto self = weak.lock();
            if (error || !self || !self->m_pending || self->m_pending->generation != generation) {
                return;
            }
            self->Attempt(true);
        });
    }

    /// Runs `step` for link `lid` after the lock check: at once when nothing holds it up, else as
    /// the pending call.
    void Run(std::uint32_t xid, const Link& link, std::uint32_t flags, std::uint32_t lockTimeoutMs,
             std::uint32_t ioTimeoutMs, std::function<std::optional<std::string>(bool)> step,
             std::function<std::string()> onLocked, std::function<std::string()> onAbort) {
        m_pending.emplace();
        Pending& pending = *m_pending;
        pending.xid = xid;
        pending.lid = link.id;
        pending.lockPhase = true;
        pending.waitLock = (flags & kWaitLock) != 0;
        pending.ioTimeoutMs = ioTimeoutMs;
        pending.step = std::move(step);
        pending.onLocked = std::move(onLocked);
        pending.onAbort = std::move(onAbort);
        Arm(lockTimeoutMs);
        Attempt();
    }

    void Handle(const std::string& record) {
        rpc::Incoming incoming = rpc::DecodeCall(record);
        if (incoming.kind == rpc::Incoming::Ignored) {
            return;
        }
        if (incoming.kind == rpc::Incoming::Rejected) {
            Send(std::move(incoming.reply));
            return;
        }
        const rpc::Call& call = incoming.call;
        const std::uint32_t program = m_core ? kCoreProgram : kAbortProgram;
        if (auto refusal = rpc::CheckProgram(call, program, kVersion,
                                             m_core ? kDestroyIntrChan : kDeviceAbort)) {
            Send(std::move(*refusal));
            return;
        }
        rpc::XdrReader args(call.arguments);
        if (call.procedure == kNull) {
            Reply(call.xid, {});
            return;
        }
        if (!(m_core ? HandleCore(call, args) : HandleAbort(call, args))) {
            Send(rpc::AcceptedReply(call.xid, rpc::AcceptStat::GarbageArgs));
        }
    }

    bool HandleAbort(const rpc::Call& call, rpc::XdrReader& args) {
        std::int32_t lid = 0;
        args.I32(lid);
        if (!args.Done()) {
            return false;
        }
        // VXI-11 has the client of a core channel open the abort channel to the same server, so
        // an abort is taken only from the host of the link's core channel; to any other client
        // the id names nothing, as it does on another core channel.
        const Link* link = m_server.FindLink(lid);
        if (link == nullptr || !m_host || link->owner->m_host != m_host) {
            Reply(call.xid, ErrorResult(kInvalidLink));
            return true;
        }
        link->owner->Abort(lid);
        Reply(call.xid, ErrorResult(kNoError));
        return true;
    }

    // Each handler reads its arguments, answers GARBAGE_ARGS (by returning false) when they are
    // not exactly the procedure's, and otherwise replies, at once or once its call has waited.
    bool HandleCore(const rpc::Call& call, rpc::XdrReader& args) {
        switch (call.procedure) {
            case kCreateLink:
                return CreateLink(call, args);
            case kDeviceWrite:
                return DeviceWrite(call, args);
            case kDeviceRead:
                return DeviceRead(call, args);
            case kDeviceReadStb:
            case kDeviceTrigger:
            case kDeviceClear:
            case kDeviceRemote:
            case kDeviceLocal:
                return Generic(call, args);
            case kDeviceLock:
                return DeviceLock(call, args);
            case kDeviceUnlock:
            case kDestroyLink: {
                std::int32_t lid = 0;
                args.I32(lid);
                if (!args.Done()) {
                    return false;
                }
                Reply(call.xid, ErrorResult(call.procedure == kDeviceUnlock ? Unlock(lid)
                                                                            : DestroyOwnLink(lid)));
                return true;
            }
            case kDeviceEnableSrq: {
                std::int32_t lid = 0;
                bool enable = false;
                std::string_view handle;
                args.I32(lid);
                args.Bool(enable);
                args.OpaqueView(40, handle);
                if (!args.Done()) {
                    return false;
                }
                Reply(call.xid,
                      ErrorResult(OwnLink(lid) == nullptr ? kInvalidLink : kNotSupported));
                return true;
            }
            case kDeviceDocmd: {
                std::int32_t lid = 0, cmd = 0, dataSize = 0;
                std::uint32_t flags = 0, ioTimeout = 0, lockTimeout = 0;
                bool networkOrder = false;
                std::string_view data;
                args.I32(lid);
                args.U32(flags);
                args.U32(ioTimeout);
                args.U32(lockTimeout);
                args.I32(cmd);
                args.Bool(networkOrder);
                args.I32(dataSize);
                args.OpaqueView(kMaxRecvSize, data);
                if (!args.Done()) {
                    return false;
                }
                rpc::XdrWriter writer;
                writer.I32(OwnLink(lid) == nullptr ? kInvalidLink : kNotSupported);
                writer.Opaque({});
                Reply(call.xid, writer.Take());
                return true;
            }
            case kCreateIntrChan: {
                std::uint32_t hostAddr = 0, hostPort = 0, progNum = 0, progVers = 0, family = 0;
                args.U32(hostAddr);
                args.U32(hostPort);
                args.U32(progNum);
                args.U32(progVers);
                args.U32(family);
                if (!args.Done()) {
                    return false;
                }
                Reply(call.xid, ErrorResult(kNotSupported));
                return true;
            }
            case kDestroyIntrChan:
                if (!args.Done()) {
                    return false;
                }
                Reply(call.xid, ErrorResult(kNotSupported));
                return true;
            default:
                // Numbers between the procedures the program defines.
                Send(rpc::AcceptedReply(call.xid, rpc::AcceptStat::ProcUnavail));
                return true;
        }
    }

    bool CreateLink(const rpc::Call& call, rpc::XdrReader& args) {
        std::int32_t clientId = 0;
        bool lockDevice = false;
        std::uint32_t lockTimeout = 0;
        std::string_view device;
        args.I32(clientId);
        args.Bool(lockDevice);
        args.U32(lockTimeout);
        args.OpaqueView(kMaxDeviceName, device);
        if (!args.Done()) {
            return false;
        }
        const unsigned short abortPort = m_server.AbortEndpoint().port();
        if (m_links.size() >= kLinksPerChannel) {
            Reply(call.xid, CreateLinkResult(kOutOfResources, 0, abortPort, 0));
            return true;
        }
        const std::optional<DeviceChoice> choice = LinkChoice(device);
        const std::optional<std::string> path = m_server.m_instrument.ChosenPath(choice);
        // A name that finds no attenuator is refused; the server's own choice is served all the
        // same, as a raw connection is, and finds its device once one is attached.
        if (choice && !path) {
            Reply(call.xid, CreateLinkResult(kDeviceNotAccessible, 0, abortPort, 0));
            return true;
        }
        // The link's writes are its client's, in the journal and the state record alike.
        std::unique_ptr<scpi::LineHandler> session = m_server.m_instrument.NewSession(choice);
        session->SetPeer(m_peer);
        Link& link = m_server.AddLink(*this, std::move(session), path.value_or(std::string()));
        m_links.insert(link.id);
        m_server.Log("VXI-11 client " + m_peer + " linked to " +
                     (device.empty() ? std::string("inst0") : std::string(device)) + " (link " +
                     std::to_string(link.id) + ")");
        const std::int32_t lid = link.id;
        const auto success = CreateLinkResult(kNoError, lid, abortPort, kMaxRecvSize);
        if (!lockDevice) {
            Reply(call.xid, success);
            return true;
        }
        const auto refuse = [this, lid, abortPort](std::int32_t error) {
            m_server.DestroyLink(lid);
            return CreateLinkResult(error, 0, abortPort, 0);
        };
        Run(
            call.xid, link, kWaitLock, lockTimeout, 0,
            [this, lid, success](bool) -> std::optional<std::string> {
                Lock(lid);
                return success;
            },
            [refuse] { return refuse(kDeviceLocked); }, [refuse] { return refuse(kAborted); });
        return true;
    }

    bool DeviceWrite(const rpc::Call& call, rpc::XdrReader& args) {
        std::int32_t lid = 0;
        std::uint32_t ioTimeout = 0, lockTimeout = 0, flags = 0;
        std::string data;
        args.I32(lid);
        args.U32(ioTimeout);
        args.U32(lockTimeout);
        args.U32(flags);
        args.Opaque(kMaxRecvSize, data);
        if (!args.Done()) {
            return false;
        }
        Link* link = OwnLink(lid);
        if (link == nullptr) {
            Reply(call.xid, WriteResult(kInvalidLink, 0));
            return true;
        }
        auto step = [this, lid, flags,
                     data = std::move(data)](bool expired) -> std::optional<std::string> {
            Link* link = OwnLink(lid);
            if (link == nullptr) {
                return WriteResult(kInvalidLink, 0);
            }
            if (link->queuedBytes + data.size() > kMaxQueuedBytes) {
                return expired ? std::optional(WriteResult(kIoTimeout, 0)) : std::nullopt;
            }
            // A new message discards the response the client left unread, as IEEE 488.2 has it.
            if (!link->output.empty()) {
                link->output.clear();
                link->session->ReportInterruptedQuery();
            }
            Feed(*link, data, (flags & kEnd) != 0);
            m_server.Pump(lid);
            return WriteResult(kNoError, static_cast<std::uint32_t>(data.size()));
        };
        Run(
            call.xid, *link, flags, lockTimeout, ioTimeout, std::move(step),
            [] { return WriteResult(kDeviceLocked, 0); }, [] { return WriteResult(kAborted, 0); });
        return true;
    }

    // Lines end at LF (a CR before it dropped, as the raw socket takes CR LF) and at the END of a
    // write; a line longer than the raw socket's limit is discarded with the error it gets there.
    void Feed(Link& link, std::string_view data, bool end) {
        const std::size_t limit = scpi::LineAssembler::kDefaultLimit;
        const auto complete = [&link, limit] {
            if (link.discarding) {
                link.discarding = false;
                link.session->ReportDiscardedLine(limit);
            } else {
                if (!link.partial.empty() && link.partial.back() == '\r') {
                    link.partial.pop_back();
                }
                link.queuedBytes += link.partial.size();
                link.lines.push_back(std::move(link.partial));
            }
            link.partial.clear();
        };
        for (const char c : data) {
            if (c == '\n') {
                complete();
            } else if (!link.discarding) {
                if (link.partial.size() >= limit) {
                    link.discarding = true;
                    link.partial.clear();
                } else {
                    link.partial.push_back(c);
                }
            }
        }
        if (end && (!link.partial.empty() || link.discarding)) {
            complete();
        }
    }

    bool DeviceRead(const rpc::Call& call, rpc::XdrReader& args) {
        std::int32_t lid = 0;
        std::uint32_t requestSize = 0, ioTimeout = 0, lockTimeout = 0, flags = 0, termChar = 0;
        args.I32(lid);
        args.U32(requestSize);
        args.U32(ioTimeout);
        args.U32(lockTimeout);
        args.U32(flags);
        args.U32(termChar);
        if (!args.Done()) {
            return false;
        }
        Link* link = OwnLink(lid);
        if (link == nullptr) {
            Reply(call.xid, ReadResult(kInvalidLink, 0, {}));
            return true;
        }
        const std::size_t wanted = std::min<std::size_t>(requestSize, kMaxRecvSize);
        const bool useTermChar = (flags & kTermCharSet) != 0;
        const char term = static_cast<char>(termChar & 0xFF);
        auto step = [this, lid, wanted, useTermChar,
                     term](bool expired) -> std::optional<std::string> {
            Link* link = OwnLink(lid);
            if (link == nullptr) {
                return ReadResult(kInvalidLink, 0, {});
            }
            std::string& output = link->output;
            const std::size_t lf = output.find('\n');
            const std::size_t tc = useTermChar ? output.find(term) : std::string::npos;
            const bool ready = lf != std::string::npos || tc != std::string::npos ||
                               (wanted > 0 && output.size() >= wanted);
            if (!ready) {
                if (link->Due() && !expired) {
                    return std::nullopt;
                }
                if (!link->Due() && output.empty()) {
                    link->session->ReportUnterminatedRead();
                }
                return ReadResult(kIoTimeout, 0, {});
            }
            // The shortest of: the response's end (LF), the term character, the request size.
            std::size_t cut = std::min({lf == std::string::npos ? output.size() : lf + 1,
                                        tc == std::string::npos ? output.size() : tc + 1, wanted});
            std::uint32_t reason = 0;
            if (lf != std::string::npos && cut == lf + 1) {
                reason |= kReasonEnd;
            }
            if (tc != std::string::npos && cut == tc + 1) {
                reason |= kReasonTermChar;
            }
            if (cut == wanted) {
                reason |= kReasonRequestCount;
            }
            std::string result =
                ReadResult(kNoError, reason, std::string_view(output).substr(0, cut));
            output.erase(0, cut);
            m_server.Pump(lid);
            return result;
        };
        Run(
            call.xid, *link, flags, lockTimeout, ioTimeout, std::move(step),
            [] { return ReadResult(kDeviceLocked, 0, {}); },
            [] { return ReadResult(kAborted, 0, {}); });
        return true;
    }

    bool Generic(const rpc::Call& call, rpc::XdrReader& args) {
        std::int32_t lid = 0;
        std::uint32_t flags = 0, lockTimeout = 0, ioTimeout = 0;
        args.I32(lid);
        args.U32(flags);
        args.U32(lockTimeout);
        args.U32(ioTimeout);
        if (!args.Done()) {
            return false;
        }
        const bool stb = call.procedure == kDeviceReadStb;
        const auto result = [stb](std::int32_t error, std::uint8_t value = 0) {
            if (!stb) {
                return ErrorResult(error);
            }
            rpc::XdrWriter writer;
            writer.I32(error);
            writer.U32(value);
            return writer.Take();
        };
        Link* link = OwnLink(lid);
        if (link == nullptr) {
            Reply(call.xid, result(kInvalidLink));
            return true;
        }
        const std::uint32_t procedure = call.procedure;
        auto step = [this, lid, procedure, result](bool) -> std::optional<std::string> {
            Link* link = OwnLink(lid);
            if (link == nullptr) {
                return result(kInvalidLink);
            }
            switch (procedure) {
                case kDeviceReadStb:
                    return result(kNoError, link->session->StatusByte(!link->output.empty()));
                case kDeviceClear:
                    link->session->DeviceClear();
                    link->output.clear();
                    link->partial.clear();
                    link->lines.clear();
                    link->queuedBytes = 0;
                    link->discarding = false;
                    m_server.PokeAll();
                    break;
                case kDeviceTrigger:
                    // A group execute trigger is the session's *TRG, in its turn after the lines
                    // before it.
                    link->queuedBytes += 4;
                    link->lines.emplace_back("*TRG");
                    m_server.Pump(lid);
                    break;
                default:  // remote and local: nothing here is operated from a front panel
                    break;
            }
            return result(kNoError);
        };
        Run(
            call.xid, *link, flags, lockTimeout, ioTimeout, std::move(step),
            [result] { return result(kDeviceLocked); }, [result] { return result(kAborted); });
        return true;
    }

    bool DeviceLock(const rpc::Call& call, rpc::XdrReader& args) {
        std::int32_t lid = 0;
        std::uint32_t flags = 0, lockTimeout = 0;
        args.I32(lid);
        args.U32(flags);
        args.U32(lockTimeout);
        if (!args.Done()) {
            return false;
        }
        Link* link = OwnLink(lid);
        if (link == nullptr) {
            Reply(call.xid, ErrorResult(kInvalidLink));
            return true;
        }
        Run(
            call.xid, *link, flags, lockTimeout, 0,
            [this, lid](bool) -> std::optional<std::string> {
                Lock(lid);
                return ErrorResult(kNoError);
            },
            [] { return ErrorResult(kDeviceLocked); }, [] { return ErrorResult(kAborted); });
        return true;
    }

    void Lock(std::int32_t lid) {
        if (const Link* link = OwnLink(lid)) {
            m_server.m_locks[link->key] = lid;
        }
    }

    std::int32_t Unlock(std::int32_t lid) {
        const Link* link = OwnLink(lid);
        if (link == nullptr) {
            return kInvalidLink;
        }
        const auto held = m_server.m_locks.find(link->key);
        if (held == m_server.m_locks.end() || held->second != lid) {
            return kNoLockHeld;
        }
        m_server.m_locks.erase(held);
        m_server.PokeAll();
        return kNoError;
    }

    std::int32_t DestroyOwnLink(std::int32_t lid) {
        if (OwnLink(lid) == nullptr) {
            return kInvalidLink;
        }
        m_server.DestroyLink(lid);
        return kNoError;
    }

    CoreServer& m_server;
    asio::ip::tcp::socket m_socket;
    std::string m_peer;
    /// The client's host address, as an abort is matched to the links of its core channel.
    std::optional<asio::ip::address> m_host;
    bool m_core;
    std::uint64_t m_serial;
    std::uint64_t m_entry = 0;
    asio::steady_timer m_idle;
    asio::steady_timer m_wait;
    rpc::RecordAssembler m_records;
    std::array<char, 4096> m_buffer{};
    std::set<std::int32_t> m_links;
    std::optional<Pending> m_pending;
    Clock::time_point m_lastCall;
    bool m_sending = false;
    bool m_closed = false;
};

CoreServer::CoreServer(asio::io_context& io, scpi::Instrument& instrument,
                       scpi::ServerOptions options)
    : m_io(io),
      m_instrument(instrument),
      m_options(std::move(options)),
      m_core(io),
      m_abort(io),
      m_coreAdmission(m_core,
                      scpi::AdmissionRule{"VXI-11 client", m_options.allowed, m_options.maxClients,
                                          m_options.log},
                      [this](asio::ip::tcp::socket socket, const std::string& peer) {
                          Admit(std::move(socket), peer, true);
                      }),
      m_abortAdmission(m_abort,
                       scpi::AdmissionRule{"VXI-11 abort client", m_options.allowed,
                                           m_options.maxClients, m_options.log},
                       [this](asio::ip::tcp::socket socket, const std::string& peer) {
                           Admit(std::move(socket), peer, false);
                       }) {
    m_options.maxClients = m_coreAdmission.Cap();
    const auto listen = [](asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& at) {
        acceptor.open(at.protocol());
#ifdef _WIN32
        using ExclusiveAddressUse =
            asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
        acceptor.set_option(ExclusiveAddressUse(true));
#else
        acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#endif
        acceptor.bind(at);
        acceptor.listen();
    };
#ifndef _WIN32
    if (m_options.handedSocket >= 0) {
        // Bound and listening already: the service manager made it (socket activation).
        m_core.assign(m_options.endpoint.protocol(), m_options.handedSocket);
    }
#endif
    if (!m_core.is_open()) {
        listen(m_core, m_options.endpoint);
    }
    listen(m_abort, {m_options.endpoint.address(), 0});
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

void CoreServer::Stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    m_coreAdmission.Stop();
    m_abortAdmission.Stop();
    asio::error_code ignored;
    m_core.close(ignored);
    m_abort.close(ignored);
    const auto channels = m_channels;
    for (const auto& channel : channels) {
        channel->Close("server stopping");
    }
}

void CoreServer::Admit(asio::ip::tcp::socket socket, const std::string& peer, bool core) {
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto channel = std::make_shared<Channel>(*this, std::move(socket), peer, core, m_nextChannel++);
    m_channels.insert(channel);
    if (core) {
        Log("VXI-11 client " + peer + " accepted (" + std::to_string(m_coreAdmission.Size() + 1) +
            " of " + std::to_string(m_options.maxClients) + " connections)");
    }
    channel->Start();
}

scpi::Admission& CoreServer::AdmissionOf(bool core) {
    return core ? m_coreAdmission : m_abortAdmission;
}

const CoreStats& CoreServer::Stats() const {
    const scpi::AdmissionStats& core = m_coreAdmission.Stats();
    const scpi::AdmissionStats& abort = m_abortAdmission.Stats();
    m_stats.accepted = core.accepted + abort.accepted;
    m_stats.refusedByAddress = core.refusedByAddress + abort.refusedByAddress;
    m_stats.evicted = core.evicted + abort.evicted;
    return m_stats;
}

void CoreServer::Forget(Channel* channel) {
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

CoreServer::Link* CoreServer::FindLink(std::int32_t lid) {
    const auto found = m_links.find(lid);
    return found == m_links.end() ? nullptr : found->second.get();
}

CoreServer::Link& CoreServer::AddLink(Channel& owner, std::unique_ptr<scpi::LineHandler> session,
                                      std::string key) {
    auto link = std::make_unique<Link>();
    // Ids are drawn at random, so that no client can name another's link by counting on from its
    // own; never 0, which clients take for no link, and none a live link has. Each is drawn from
    // the system's source itself: an engine seeded from it once would give its state away to a
    // client that made enough links of its own.
    std::int32_t lid = 0;
    while (lid == 0 || m_links.count(lid) != 0) {
        lid = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_linkIds()));
    }
    link->id = lid;
    link->owner = &owner;
    link->session = std::move(session);
    link->key = std::move(key);
    link->session->SetResume([this, lid, alive = m_alive] {
        if (*alive) {
            Pump(lid);
        }
    });
    Link& added = *link;
    m_links.emplace(lid, std::move(link));
    m_stats.links = m_links.size();
    return added;
}

void CoreServer::DestroyLink(std::int32_t lid) {
    const auto found = m_links.find(lid);
    if (found == m_links.end()) {
        return;
    }
    const std::unique_ptr<Link> link = std::move(found->second);
    m_links.erase(found);
    m_stats.links = m_links.size();
    const auto held = m_locks.find(link->key);
    if (held != m_locks.end() && held->second == lid) {
        m_locks.erase(held);
    }
    link->owner->ForgetLink(lid);
    // A call waiting on this link (only its own connection's can) is answered now rather than
    // at its time-out.
    link->owner->Abort(lid);
    PokeAll();
}

bool CoreServer::LockedByOther(const Link& link) const {
    const auto held = m_locks.find(link.key);
    return held != m_locks.end() && held->second != link.id;
}

void CoreServer::Pump(std::int32_t lid) {
    Link* link = FindLink(lid);
    if (link == nullptr) {
        return;
    }
    link->turnPosted = false;
    scpi::LineHandler& session = *link->session;
    std::size_t budget = scpi::kCommandsPerTurn;
    while (budget > 0 && !session.Waiting() && link->output.size() < scpi::kOutputHighWater) {
        if (!session.LineUnfinished()) {
            if (link->lines.empty()) {
                break;
            }
            link->queuedBytes -= link->lines.front().size();
            session.TakeLine(link->lines.front());
            link->lines.pop_front();
        }
        const std::size_t ran = session.RunCommands(budget, link->output);
        budget -= std::min(budget, std::max<std::size_t>(ran, 1));
    }
    // The next turn comes after every other connection's handlers have had theirs.
    if (budget == 0 && !session.Waiting() && link->Due() && !link->turnPosted) {
        link->turnPosted = true;
        asio::post(m_io, [this, lid, alive = m_alive] {
            if (*alive) {
                Pump(lid);
            }
        });
    }
    PokeAll();
}

void CoreServer::PokeAll() {
    if (m_pokePosted) {
        return;
    }
    m_pokePosted = true;
    asio::post(m_io, [this, alive = m_alive] {
        if (!*alive) {
            return;
        }
        m_pokePosted = false;
        const auto channels = m_channels;
        for (const auto& channel : channels) {
            channel->Attempt();
        }
    });
}

}  // namespace vxi11
