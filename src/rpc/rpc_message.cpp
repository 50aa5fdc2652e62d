/*
 * Decodes and builds RPC messages for both ends of a connection. A server passes a received
 * message to DecodeCall, sends the reply it finds there if the call is rejected, and otherwise
 * asks CheckProgram whether the call is for its program before it reads the arguments. A client
 * builds its request with CallMessage and reads the answer with DecodeReply. Decoded arguments and
 * reply bodies are views into the message, which must outlive them.
 */
#include "rpc/rpc_message.h"

#include "rpc/xdr.h"

namespace rpc {

namespace {

constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kMsgAccepted = 0;
constexpr std::uint32_t kMsgDenied = 1;
constexpr std::uint32_t kRpcMismatch = 0;
constexpr std::uint32_t kAuthError = 1;

// authsys_parms: stamp, machinename<255>, uid, gid, gids<16>.
bool IsAuthSysBody(std::string_view body) {
    XdrReader reader(body);
    std::uint32_t stamp = 0, uid = 0, gid = 0, count = 0;
    std::string_view machine;
    reader.U32(stamp);
    reader.OpaqueView(255, machine);
    reader.U32(uid);
    reader.U32(gid);
    reader.U32(count);
    // The count is checked before the loop, so a body cannot ask for more than 16 rounds.
    if (reader.Failed() || count > 16) {
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t extra = 0;
        reader.U32(extra);
    }
    // Done also fails on bytes left over, so the body must end exactly after the last gid.
    return reader.Done();
}

bool ReadAuth(XdrReader& reader, std::uint32_t& flavor, std::string_view& body) {
    return reader.U32(flavor) && reader.OpaqueView(kMaxAuthBody, body);
}

// The two words after kMsgAccepted are the server's own verifier: flavour AUTH_NONE and a body
// length of 0. What depends on the status is appended by the caller.
void AcceptedHead(XdrWriter& writer, std::uint32_t xid, AcceptStat status) {
    writer.U32(xid);
    writer.U32(kReply);
    writer.U32(kMsgAccepted);
    writer.U32(static_cast<std::uint32_t>(AuthFlavor::None));
    writer.U32(0);
    writer.U32(static_cast<std::uint32_t>(status));
}

}  // namespace

Incoming DecodeCall(std::string_view message) {
    Incoming incoming;
    XdrReader reader(message);
    std::uint32_t xid = 0, type = 0;
    // Without an xid there is nothing to address a reply to, and a message that is itself a reply
    // gets none. The result keeps its initial kind, Ignored.
    if (!reader.U32(xid) || !reader.U32(type) || type != kCall) {
        return incoming;
    }
    std::uint32_t rpcVersion = 0;
    Call& call = incoming.call;
    call.xid = xid;
    if (!reader.U32(rpcVersion)) {
        return incoming;
    }
    // This comes before the rest of the header is read, since the layout after the version is
    // known only for version 2.
    if (rpcVersion != kRpcVersion) {
        incoming.kind = Incoming::Rejected;
        incoming.reply = RpcMismatchReply(xid);
        return incoming;
    }
    std::uint32_t credFlavor = 0, verfFlavor = 0;
    std::string_view credBody, verfBody;
    // These three results need no check: a failed read leaves the reader failed, so ReadAuth below
    // fails too. A call cut off within its program number is therefore answered with BadCred.
    reader.U32(call.program);
    reader.U32(call.version);
    reader.U32(call.procedure);
    const bool credRead = ReadAuth(reader, credFlavor, credBody);
    const bool verfRead = credRead && ReadAuth(reader, verfFlavor, verfBody);
    // Set ahead of the checks, so that each early return below only has to fill in the reply.
    incoming.kind = Incoming::Rejected;
    if (!credRead) {
        incoming.reply = AuthErrorReply(xid, AuthStat::BadCred);
        return incoming;
    }
    if (credFlavor == static_cast<std::uint32_t>(AuthFlavor::None)) {
        if (!credBody.empty()) {
            incoming.reply = AuthErrorReply(xid, AuthStat::BadCred);
            return incoming;
        }
    } else if (credFlavor == static_cast<std::uint32_t>(AuthFlavor::Sys)) {
        if (!IsAuthSysBody(credBody)) {
            incoming.reply = AuthErrorReply(xid, AuthStat::BadCred);
            return incoming;
        }
    } else {
        // BadCred is for a known flavour with a malformed body; a flavour other than these two
        // gets RejectedCred.
        incoming.reply = AuthErrorReply(xid, AuthStat::RejectedCred);
        return incoming;
    }
    // AUTH_SYS verifiers are AUTH_NONE in practice; a body of either flavour within the bound is
    // taken, since neither carries anything to check.
    if (!verfRead || (verfFlavor != static_cast<std::uint32_t>(AuthFlavor::None) &&
                      verfFlavor != static_cast<std::uint32_t>(AuthFlavor::Sys))) {
        incoming.reply = AuthErrorReply(xid, AuthStat::BadVerf);
        return incoming;
    }
    incoming.kind = Incoming::CallMessage;
    call.credential = static_cast<AuthFlavor>(credFlavor);
    call.arguments = reader.Rest();
    return incoming;
}

std::string AcceptedReply(std::uint32_t xid, AcceptStat status, std::string_view results) {
    XdrWriter writer;
    AcceptedHead(writer, xid, status);
    // Results passed with another status are dropped, as the bytes after such a status would be
    // read as something else.
    if (status == AcceptStat::Success) {
        writer.Raw(results);
    }
    return writer.Take();
}

std::string ProgramMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high) {
    XdrWriter writer;
    AcceptedHead(writer, xid, AcceptStat::ProgMismatch);
    writer.U32(low);
    writer.U32(high);
    return writer.Take();
}

std::string RpcMismatchReply(std::uint32_t xid) {
    XdrWriter writer;
    writer.U32(xid);
    writer.U32(kReply);
    writer.U32(kMsgDenied);
    writer.U32(kRpcMismatch);
    // The lowest and highest supported version, which are the same here.
    writer.U32(kRpcVersion);
    writer.U32(kRpcVersion);
    return writer.Take();
}

std::string AuthErrorReply(std::uint32_t xid, AuthStat why) {
    XdrWriter writer;
    writer.U32(xid);
    writer.U32(kReply);
    writer.U32(kMsgDenied);
    writer.U32(kAuthError);
    writer.U32(static_cast<std::uint32_t>(why));
    return writer.Take();
}

// The checks run from program to version to procedure, because a version has meaning only within
// its program and a procedure only within its version. The first mismatch decides the reply: with
// version 1 served, a call for version 3 of the right program gets ProgMismatch with 1 and 1,
// whatever its procedure.
std::optional<std::string> CheckProgram(const Call& call, std::uint32_t program,
                                        std::uint32_t version, std::uint32_t highestProcedure) {
    if (call.program != program) {
        return AcceptedReply(call.xid, AcceptStat::ProgUnavail);
    }
    if (call.version != version) {
        return ProgramMismatchReply(call.xid, version, version);
    }
    if (call.procedure > highestProcedure) {
        return AcceptedReply(call.xid, AcceptStat::ProcUnavail);
    }
    return std::nullopt;
}

std::string CallMessage(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                        std::uint32_t procedure, std::string_view arguments) {
    XdrWriter writer;
    writer.U32(xid);
    writer.U32(kCall);
    writer.U32(kRpcVersion);
    writer.U32(program);
    writer.U32(version);
    writer.U32(procedure);
    // The first round writes the credential, the second the verifier, each as a flavour and a zero
    // length.
    for (int i = 0; i < 2; ++i) {
        writer.U32(static_cast<std::uint32_t>(AuthFlavor::None));
        writer.U32(0);
    }
    writer.Raw(arguments);
    return writer.Take();
}

std::optional<Reply> DecodeReply(std::string_view message) {
    XdrReader reader(message);
    Reply reply;
    std::uint32_t type = 0, replyStat = 0;
    if (!reader.U32(reply.xid) || !reader.U32(type) || type != kReply || !reader.U32(replyStat)) {
        return std::nullopt;
    }
    if (replyStat != kMsgAccepted) {
        // For a denied reply the body starts at the reason for the denial, and status keeps its
        // default SystemErr, so accepted must be looked at first.
        reply.body = reader.Rest();
        return reply;
    }
    std::uint32_t flavor = 0, status = 0;
    std::string_view verifier;
    // The verifier is read only to get past it. The limit of 5 keeps the cast below within
    // AcceptStat's named values.
    if (!ReadAuth(reader, flavor, verifier) || !reader.U32(status) || status > 5) {
        return std::nullopt;
    }
    reply.accepted = true;
    reply.status = static_cast<AcceptStat>(status);
    reply.body = reader.Rest();
    return reply;
}

}  // namespace rpc
