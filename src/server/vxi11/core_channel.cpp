/*
 * Serves one VXI-11 TCP connection, core or abort, turning received bytes into RPC records and
 * those into replies. Read fills the record assembler, Drain takes one call at a time, Handle
 * dispatches it, and a finished Send comes back to Drain. A call that must wait for a lock, for
 * room or for output sits in m_pending, where Attempt tries it until it has a reply, its time runs
 * out or an abort ends it. Link ids are server-wide, so core calls go through OwnLink, while an
 * abort compares hosts.
 */
#include "server/vxi11/core_channel.h"

#include <algorithm>
#include <vector>

#include "rpc/xdr.h"
#include "scpi/line_assembler.h"
#include "server/vxi11/core_server.h"
#include "server/vxi11/vxi11_protocol.h"

namespace vxi11 {

namespace {

/// Input a link holds before its session has taken it: complete lines up to this, beside one
/// unfinished line; a write that would go beyond waits for room.
constexpr std::size_t kMaxQueuedBytes = 64 * 1024 + scpi::LineAssembler::kDefaultLimit + 1;
/// Time-outs are milliseconds in 32 bits; a day is as long as any is waited.
constexpr std::uint32_t kLongestWaitMs = 24 * 60 * 60 * 1000;

/// The address of the socket's peer, an IPv4 client seen on a dual-stack socket as IPv4; nullopt
/// when it cannot be had.
std::optional<asio::ip::address> PeerHost(const asio::ip::tcp::socket& socket) {
    asio::error_code error;
    const asio::ip::address address = socket.remote_endpoint(error).address();
    if (error) {
        return std::nullopt;
    }
    // A dual-stack socket may show an IPv4 client as an IPv4-mapped IPv6 address. Unmapping it
    // lets HandleAbort compare the hosts of the two channels with plain equality.
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

}  // namespace

CoreChannel::CoreChannel(CoreServer& server, asio::ip::tcp::socket socket, std::string peer,
                         bool core, std::uint64_t serial)
    : m_server(server),
      m_socket(server.AdmissionOf(core), std::move(socket), std::move(peer)),
      m_host(PeerHost(m_socket.Socket())),
      m_core(core),
      m_serial(serial),
      m_idle(server.m_io),
      m_wait(server.m_io),
      m_records(kMaxRecord),
      m_lastCall(Clock::now()) {}

void CoreChannel::Start() {
    m_socket.Enter(shared_from_this(), [](CoreChannel& self) { self.Close({}); });
    ArmIdleTimer();
    Read();
}

void CoreChannel::Close(const std::string& reason) {
    // The server's set may hold the last reference: the channel stays until Close is done.
    const auto self = shared_from_this();
    // A false result means there is nothing left to tear down, so the links, the log line and
    // Forget are gone through once. A call still waiting is dropped without a reply.
    if (!m_socket.Close()) {
        return;
    }
    m_idle.cancel();
    m_wait.cancel();
    m_pending.reset();
    // Walks a copy of the ids, so that the loop stays valid if DestroyLink changes m_links.
    for (const std::int32_t lid : std::vector<std::int32_t>(m_links.begin(), m_links.end())) {
        m_server.DestroyLink(lid);
    }
    if (!reason.empty()) {
        m_server.Log(std::string(m_core ? "VXI-11 client " : "VXI-11 abort client ") +
                     m_socket.Peer() + " closed: " + reason);
    }
    m_server.Forget(this);
}

// The table searched is the whole server's, so a client could name another connection's link. Such
// an id gives null here, just like one that does not exist.
Link* CoreChannel::OwnLink(std::int32_t lid) const {
    Link* link = m_server.FindLink(lid);
    return link != nullptr && link->owner == this ? link : nullptr;
}

// Moves the waiting call on as far as it can go. In the lock phase another link's lock keeps it
// waiting, or ends it with onLocked when the time is up or no wait was asked for. Then the step
// runs: a string is the reply, nullopt leaves the call pending. `expired` says that the current
// phase's timer has run out.
void CoreChannel::Attempt(bool expired) {
    if (!m_pending || m_socket.Closed()) {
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
        // The end of the lock wait says nothing about the I/O wait, so `expired` is reset and the
        // timer starts afresh. With a lock time-out of 0 and an I/O time-out of 2000 ms, a call
        // that finds the lock free still has 2 s for its step.
        pending.lockPhase = false;
        expired = false;
        Arm(pending.ioTimeoutMs);
    }
    if (std::optional<std::string> results = pending.step(expired)) {
        // `pending` refers into m_pending and dangles after the reset, so the xid is copied first.
        const std::uint32_t xid = pending.xid;
        m_pending.reset();
        m_wait.cancel();
        Reply(xid, *results);
    }
}

// Ends the waiting call with its onAbort answer, sent on this channel, if it is for link `lid`.
// False means that no such call was waiting.
bool CoreChannel::Abort(std::int32_t lid) {
    if (!m_pending || m_pending->lid != lid) {
        return false;
    }
    Complete(&Pending::onAbort);
    return true;
}

void CoreChannel::Touch() {
    m_lastCall = Clock::now();
    m_socket.Touch();
}

// Calls only move m_lastCall and leave the timer alone. With a time-out of 5 minutes and a call at
// minute 3, the timer fires at minute 5, finds the deadline at minute 8 and is armed for that. The
// weak pointer keeps a waiting timer from holding the channel alive.
void CoreChannel::ArmIdleTimer() {
    m_idle.expires_at(m_lastCall + m_server.m_options.limits.idleTimeout);
    m_idle.async_wait([weak = weak_from_this()](const asio::error_code& error) {
        const auto self = weak.lock();
        if (error || !self || self->m_socket.Closed()) {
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
        const auto timeout = self->m_server.m_options.limits.idleTimeout;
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

// Called by Start and by Drain once no whole record is left, so no further bytes are taken while a
// call waits or a reply is being sent.
void CoreChannel::Read() {
    m_socket.Receive(
        shared_from_this(), m_buffer,
        [](CoreChannel& self, std::string_view bytes) {
            self.m_records.Append(bytes);
            self.Drain();
        },
        [](CoreChannel& self, const asio::error_code& error) {
            self.Close(scpi::EndedBy(error, "receive"));
        });
}

// Handles buffered records in order until a call has to wait or a reply is under way. If two calls
// arrive together, the second stays in m_records until the first one's reply is sent. A record
// that gets no reply sets neither m_pending nor m_sending, so the loop goes on to the next.
void CoreChannel::Drain() {
    while (!m_socket.Closed() && !m_pending && !m_sending) {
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

void CoreChannel::Send(std::string message) {
    m_sending = true;
    // asio::buffer does not own its bytes; the shared pointer, handed to the send as its last
    // argument, lets them outlive this function.
    auto framed = std::make_shared<const std::string>(rpc::FrameRecord(message));
    m_socket.Send(
        shared_from_this(), asio::buffer(*framed),
        [](CoreChannel& self) {
            self.m_sending = false;
            self.Drain();
        },
        [](CoreChannel& self, const asio::error_code& error) {
            self.m_sending = false;
            self.Close(scpi::EndedBy(error, "send"));
        },
        framed);
}

void CoreChannel::Reply(std::uint32_t xid, const std::string& results) {
    Send(rpc::AcceptedReply(xid, rpc::AcceptStat::Success, results));
}

// Ends the waiting call with the chosen answer instead of its step; m_pending must be set. The
// call is moved out first, so that the answer function, which may destroy a link, runs with
// nothing pending.
void CoreChannel::Complete(std::function<std::string()> Pending::*answer) {
    Pending pending = std::move(*m_pending);
    m_pending.reset();
    m_wait.cancel();
    Reply(pending.xid, (pending.*answer)());
}

// Times the current phase, for a day at most: 0xFFFFFFFF ms becomes 86,400,000. Setting a new
// expiry cancels the old wait, but a handler already queued still arrives without an error. Its
// older generation gives it away, so a late lock expiry is not taken for the I/O time-out.
void CoreChannel::Arm(std::uint32_t ms) {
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

// Parks a call and tries it at once. `step` is told whether the I/O time is up and returns the
// reply, or nullopt to go on waiting. Drain passes on no call while one is pending, so emplace
// replaces none. The callbacks should hold the link's id and not its address, since the link may
// be gone by a later attempt.
void CoreChannel::Run(std::uint32_t xid, const Link& link, std::uint32_t flags,
                      std::uint32_t lockTimeoutMs, std::uint32_t ioTimeoutMs,
                      std::function<std::optional<std::string>(bool)> step,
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
    // Has to come before Attempt, which may finish the call and leave m_pending empty, or start
    // the I/O timer that this would overwrite.
    Arm(lockTimeoutMs);
    Attempt();
}

// Turns one record into a reply, a waiting call or nothing. The handlers return false only for
// arguments that did not decode, before they send anything, so GarbageArgs is then the one reply.
void CoreChannel::Handle(const std::string& record) {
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
    if (auto refusal =
            rpc::CheckProgram(call, program, kVersion, m_core ? kDestroyIntrChan : kDeviceAbort)) {
        Send(std::move(*refusal));
        return;
    }
    if (call.procedure == kNull) {
        Reply(call.xid, {});
        return;
    }
    if (!(m_core ? HandleCore(call) : HandleAbort(call))) {
        Send(rpc::AcceptedReply(call.xid, rpc::AcceptStat::GarbageArgs));
    }
}

bool CoreChannel::HandleAbort(const rpc::Call& call) {
    const std::optional<std::int32_t> abort = DecodeLinkId(call.arguments);
    if (!abort) {
        return false;
    }
    const std::int32_t lid = *abort;
    // VXI-11 has the client of a core channel open the abort channel to the same server, so
    // an abort is taken only from the host of the link's core channel; to any other client
    // the id names nothing, as it does on another core channel.
    const Link* link = m_server.FindLink(lid);
    if (link == nullptr || !m_host || link->owner->Host() != m_host) {
        Reply(call.xid, ErrorReply(kInvalidLink));
        return true;
    }
    // The aborted call is answered on the core channel's connection, the abort itself on this one,
    // with kNoError even if nothing was waiting. `link` must not be used after this: aborting a
    // link's creation destroys it.
    link->owner->Abort(lid);
    Reply(call.xid, ErrorReply(kNoError));
    return true;
}

bool CoreChannel::HandleCore(const rpc::Call& call) {
    const std::string_view arguments = call.arguments;
    switch (call.procedure) {
        case kCreateLink:
            return CreateLink(call.xid, DecodeCreateLink(arguments));
        case kDeviceWrite:
            return DeviceWrite(call.xid, DecodeWrite(arguments));
        case kDeviceRead:
            return DeviceRead(call.xid, DecodeRead(arguments));
        case kDeviceReadStb:
        case kDeviceTrigger:
        case kDeviceClear:
        case kDeviceRemote:
        case kDeviceLocal:
            return Generic(call.xid, call.procedure, DecodeGeneric(arguments));
        case kDeviceLock:
            return DeviceLock(call.xid, DecodeLock(arguments));
        // Unlocking and destroying are answered at once without going through Run, so another
        // link's lock does not hold them up.
        case kDeviceUnlock:
        case kDestroyLink: {
            const std::optional<std::int32_t> lid = DecodeLinkId(arguments);
            if (!lid) {
                return false;
            }
            Reply(call.xid, ErrorReply(call.procedure == kDeviceUnlock ? Unlock(*lid)
                                                                       : DestroyOwnLink(*lid)));
            return true;
        }
        case kDeviceEnableSrq: {
            const std::optional<std::int32_t> lid = DecodeEnableSrq(arguments);
            if (!lid) {
                return false;
            }
            Reply(call.xid, ErrorReply(OwnLink(*lid) == nullptr ? kInvalidLink : kNotSupported));
            return true;
        }
        case kDeviceDocmd: {
            const std::optional<std::int32_t> lid = DecodeDocmd(arguments);
            if (!lid) {
                return false;
            }
            Reply(call.xid, DocmdReply(OwnLink(*lid) == nullptr ? kInvalidLink : kNotSupported));
            return true;
        }
        case kCreateIntrChan:
        case kDestroyIntrChan:
            if (!(call.procedure == kCreateIntrChan ? DecodeCreateIntrChan(arguments)
                                                    : DecodeDestroyIntrChan(arguments))) {
                return false;
            }
            Reply(call.xid, ErrorReply(kNotSupported));
            return true;
        default:
            // Numbers between the procedures the program defines.
            Send(rpc::AcceptedReply(call.xid, rpc::AcceptStat::ProcUnavail));
            return true;
    }
}

bool CoreChannel::CreateLink(std::uint32_t xid, const std::optional<CreateLinkArgs>& args) {
    if (!args) {
        return false;
    }
    const std::string& device = args->device;
    const unsigned short abortPort = m_server.AbortEndpoint().port();
    if (m_links.size() >= kLinksPerChannel) {
        Reply(xid, CreateLinkReply(kOutOfResources, 0, abortPort, 0));
        return true;
    }
    const std::optional<DeviceChoice> choice = LinkChoice(device);
    const std::optional<std::string> path = m_server.m_instrument.ChosenPath(choice);
    // A name that finds no attenuator is refused; the server's own choice is served all the
    // same, as a raw connection is, and finds its device once one is attached.
    if (choice && !path) {
        Reply(xid, CreateLinkReply(kDeviceNotAccessible, 0, abortPort, 0));
        return true;
    }
    // The link's writes are its client's, in the journal and the state record alike.
    std::unique_ptr<scpi::LineHandler> session = m_server.m_instrument.NewSession(choice);
    session->SetPeer(m_socket.Peer());
    Link& link = m_server.AddLink(*this, std::move(session), path.value_or(std::string()));
    m_links.insert(link.id);
    m_server.Log("VXI-11 client " + m_socket.Peer() + " linked to " +
                 (device.empty() ? std::string("inst0") : std::string(device)) + " (link " +
                 std::to_string(link.id) + ")");
    const std::int32_t lid = link.id;
    const auto success = CreateLinkReply(kNoError, lid, abortPort, kMaxRecvSize);
    if (!args->lockDevice) {
        Reply(xid, success);
        return true;
    }
    // The link exists before its lock is obtained, because both the lock and an abort go by its
    // id. If the lock is not had, the link is destroyed again and the reply carries id 0.
    const auto refuse = [this, lid, abortPort](std::int32_t error) {
        m_server.DestroyLink(lid);
        return CreateLinkReply(error, 0, abortPort, 0);
    };
    // The arguments bring no flags, so kWaitLock is passed to make the lock time-out count. An I/O
    // time-out of 0 is enough, as the step answers on its first run.
    Run(
        xid, link, kWaitLock, args->lockTimeoutMs, 0,
        [this, lid, success](bool) -> std::optional<std::string> {
            Lock(lid);
            return success;
        },
        [refuse] { return refuse(kDeviceLocked); }, [refuse] { return refuse(kAborted); });
    return true;
}

bool CoreChannel::DeviceWrite(std::uint32_t xid, std::optional<WriteArgs> args) {
    if (!args) {
        return false;
    }
    const std::int32_t lid = args->lid;
    const std::uint32_t flags = args->flags;
    Link* link = OwnLink(lid);
    if (link == nullptr) {
        Reply(xid, WriteReply(kInvalidLink, 0));
        return true;
    }
    auto step = [this, lid, flags,
                 data = std::move(args->data)](bool expired) -> std::optional<std::string> {
        Link* link = OwnLink(lid);
        if (link == nullptr) {
            return WriteReply(kInvalidLink, 0);
        }
        scpi::TurnLoop& turns = *link->turns;
        // A write is taken whole or not at all: without room it waits, and when the time is up it
        // reports 0 bytes taken.
        if (turns.InputHeld() + data.size() > kMaxQueuedBytes) {
            return expired ? std::optional(WriteReply(kIoTimeout, 0)) : std::nullopt;
        }
        // A new message discards the response the client left unread, as IEEE 488.2 has it.
        if (!turns.Output().empty()) {
            turns.Output().clear();
            link->session->ReportInterruptedQuery();
        }
        // Lines end at LF (a CR before it dropped) and at the END of a write; an over-long line
        // is discarded with the error it gets on the raw socket, in its place among the lines.
        turns.Feed(data, (flags & kEnd) != 0);
        // Runs a single turn, so the reply tells of bytes taken and not of commands finished. If
        // 40 lines of one command each reach a link with nothing queued, at most 16 run before the
        // reply is made and the rest stay queued.
        turns.Run();
        return WriteReply(kNoError, static_cast<std::uint32_t>(data.size()));
    };
    Run(
        xid, *link, flags, args->lockTimeoutMs, args->ioTimeoutMs, std::move(step),
        [] { return WriteReply(kDeviceLocked, 0); }, [] { return WriteReply(kAborted, 0); });
    return true;
}

bool CoreChannel::DeviceRead(std::uint32_t xid, const std::optional<ReadArgs>& args) {
    if (!args) {
        return false;
    }
    const std::int32_t lid = args->lid;
    Link* link = OwnLink(lid);
    if (link == nullptr) {
        Reply(xid, ReadReply(kInvalidLink, 0, {}));
        return true;
    }
    // Asking for more than kMaxRecvSize is no error: the reply is cut to that size and the rest
    // stays in the output for the next read.
    const std::size_t wanted = std::min<std::size_t>(args->requestSize, kMaxRecvSize);
    const std::optional<char> term = (args->flags & kTermCharSet) != 0
                                         ? std::optional(static_cast<char>(args->termChar & 0xFF))
                                         : std::nullopt;
    auto step = [this, lid, wanted, term](bool expired) -> std::optional<std::string> {
        Link* link = OwnLink(lid);
        if (link == nullptr) {
            return ReadReply(kInvalidLink, 0, {});
        }
        std::string& output = link->turns->Output();
        const std::optional<ReadCut> cut = CutResponse(output, wanted, term);
        if (!cut) {
            // While the link has something due, a response may still come, so the read waits until
            // its time is up. With nothing due it gets kIoTimeout at once, without sitting out the
            // time-out, and an empty output is reported to the session as well.
            if (link->Due() && !expired) {
                return std::nullopt;
            }
            if (!link->Due() && output.empty()) {
                link->session->ReportUnterminatedRead();
            }
            return ReadReply(kIoTimeout, 0, {});
        }
        // The order matters: the reply is built while the view into `output` is valid, then the
        // part sent is erased, then a turn runs. A turn that stopped at the output's high-water
        // mark has room again only after the erase, and taking the output is what has to set it
        // going.
        std::string result =
            ReadReply(kNoError, cut->reason, std::string_view(output).substr(0, cut->size));
        output.erase(0, cut->size);
        link->turns->Run();
        return result;
    };
    Run(
        xid, *link, args->flags, args->lockTimeoutMs, args->ioTimeoutMs, std::move(step),
        [] { return ReadReply(kDeviceLocked, 0, {}); }, [] { return ReadReply(kAborted, 0, {}); });
    return true;
}

bool CoreChannel::Generic(std::uint32_t xid, std::uint32_t procedure,
                          const std::optional<GenericArgs>& args) {
    if (!args) {
        return false;
    }
    const std::int32_t lid = args->lid;
    const bool stb = procedure == kDeviceReadStb;
    const auto result = [stb](std::int32_t error, std::uint8_t value = 0) {
        return stb ? ReadStbReply(error, value) : ErrorReply(error);
    };
    Link* link = OwnLink(lid);
    if (link == nullptr) {
        Reply(xid, result(kInvalidLink));
        return true;
    }
    auto step = [this, lid, procedure, result](bool) -> std::optional<std::string> {
        Link* link = OwnLink(lid);
        if (link == nullptr) {
            return result(kInvalidLink);
        }
        switch (procedure) {
            case kDeviceReadStb:
                return result(kNoError, link->session->StatusByte(!link->turns->Output().empty()));
            case kDeviceClear:
                // The session's state, the unread response and the queued input go together; any
                // one left behind would mix with the messages that follow the clear.
                link->session->DeviceClear();
                link->turns->Output().clear();
                link->turns->ClearInput();
                m_server.PokeAll();
                break;
            case kDeviceTrigger:
                // A group execute trigger is the session's *TRG, a message of its own in its
                // place among the link's: after what was written before it (which it ends, as
                // END would), before what comes after.
                link->turns->FeedMessage("*TRG");
                link->turns->Run();
                break;
            default:  // remote and local: nothing here is operated from a front panel
                break;
        }
        return result(kNoError);
    };
    Run(
        xid, *link, args->flags, args->lockTimeoutMs, args->ioTimeoutMs, std::move(step),
        [result] { return result(kDeviceLocked); }, [result] { return result(kAborted); });
    return true;
}

bool CoreChannel::DeviceLock(std::uint32_t xid, const std::optional<LockArgs>& args) {
    if (!args) {
        return false;
    }
    const std::int32_t lid = args->lid;
    Link* link = OwnLink(lid);
    if (link == nullptr) {
        Reply(xid, ErrorReply(kInvalidLink));
        return true;
    }
    Run(
        xid, *link, args->flags, args->lockTimeoutMs, 0,
        [this, lid](bool) -> std::optional<std::string> {
            Lock(lid);
            return ErrorReply(kNoError);
        },
        [] { return ErrorReply(kDeviceLocked); }, [] { return ErrorReply(kAborted); });
    return true;
}

// Does not look for another holder itself: it is called from steps, which run once the lock phase
// has found no other link in the way. A link that is gone is passed over.
void CoreChannel::Lock(std::int32_t lid) {
    if (const Link* link = OwnLink(lid)) {
        m_server.m_links.Lock(*link);
    }
}

std::int32_t CoreChannel::Unlock(std::int32_t lid) {
    const Link* link = OwnLink(lid);
    if (link == nullptr) {
        return kInvalidLink;
    }
    if (!m_server.m_links.Unlock(*link)) {
        return kNoLockHeld;
    }
    // Comes after the lock is released, since only then can a call waiting for it get past the
    // LockedByOther test in Attempt.
    m_server.PokeAll();
    return kNoError;
}

// Checks the owner first because DestroyLink goes by the id alone; without the check a client
// could end another connection's link.
std::int32_t CoreChannel::DestroyOwnLink(std::int32_t lid) {
    if (OwnLink(lid) == nullptr) {
        return kInvalidLink;
    }
    m_server.DestroyLink(lid);
    return kNoError;
}

}  // namespace vxi11
