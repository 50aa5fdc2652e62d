#include "server/vxi11/portmap_answer.h"

#include "rpc/rpc_message.h"
#include "rpc/xdr.h"
#include "server/vxi11/vxi11_protocol.h"

namespace vxi11 {

namespace {

// The port of the asked version where the program has it; otherwise, as rpcbind answers, that of
// another version of the program on the same protocol, whose server then tells the client the
// versions it has (PROG_MISMATCH). rpcinfo asks for version 0 when it is given none, to probe
// each version the program's answer names. 0 when the program is not there at all.
std::uint32_t PortOf(const Mapping& asked, const std::vector<Mapping>& mappings) {
    const Mapping* other = nullptr;
    for (const Mapping& mapping : mappings) {
        if (mapping.program != asked.program || mapping.protocol != asked.protocol) {
            continue;
        }
        if (mapping.version == asked.version) {
            return mapping.port;
        }
        if (other == nullptr) {
            other = &mapping;
        }
    }
    return other != nullptr ? other->port : 0;
}

}  // namespace

std::optional<std::string> AnswerPortmap(std::string_view message,
                                         const std::vector<Mapping>& mappings) {
    rpc::Incoming incoming = rpc::DecodeCall(message);
    if (incoming.kind == rpc::Incoming::Ignored) {
        return std::nullopt;
    }
    if (incoming.kind == rpc::Incoming::Rejected) {
        return std::move(incoming.reply);
    }
    const rpc::Call& call = incoming.call;
    if (auto refusal = rpc::CheckProgram(call, kPortmapProgram, kPortmapVersion, kPmapDump)) {
        return refusal;
    }
    rpc::XdrReader args(call.arguments);
    rpc::XdrWriter results;
    switch (call.procedure) {
        case kPmapNull:
            break;
        case kPmapSet:
        case kPmapUnset:
        case kPmapGetPort: {
            Mapping asked;
            args.U32(asked.program);
            args.U32(asked.version);
            args.U32(asked.protocol);
            args.U32(asked.port);
            if (!args.Done()) {
                return rpc::AcceptedReply(call.xid, rpc::AcceptStat::GarbageArgs);
            }
            if (call.procedure != kPmapGetPort) {
                results.Bool(false);
                break;
            }
            results.U32(PortOf(asked, mappings));
            break;
        }
        case kPmapDump:
            if (!args.Done()) {
                return rpc::AcceptedReply(call.xid, rpc::AcceptStat::GarbageArgs);
            }
            // A list as XDR's optional-data chain: each entry after TRUE, FALSE at its end.
            for (const Mapping& mapping : mappings) {
                results.Bool(true);
                results.U32(mapping.program);
                results.U32(mapping.version);
                results.U32(mapping.protocol);
                results.U32(mapping.port);
            }
            results.Bool(false);
            break;
        default:
            return rpc::AcceptedReply(call.xid, rpc::AcceptStat::ProcUnavail);
    }
    if (call.procedure == kPmapNull && !args.Done()) {
        return rpc::AcceptedReply(call.xid, rpc::AcceptStat::GarbageArgs);
    }
    return rpc::AcceptedReply(call.xid, rpc::AcceptStat::Success, results.Bytes());
}

}  // namespace vxi11
