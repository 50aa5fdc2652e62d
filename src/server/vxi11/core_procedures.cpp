/*
 * Turns the argument bytes of each VXI-11 call into a plain value and each result back into bytes,
 * and decides where a device_read stops. The decoders share one pattern: read the fields in wire
 * order without looking at each read's outcome, then ask the reader once, through Done(), whether
 * the whole call was good. A nullopt or false therefore means the arguments as a whole are not to
 * be used. The encoders write the error code first. Nothing is kept between calls, so the
 * functions can be used in any order.
 */
#include "server/vxi11/core_procedures.h"

#include <algorithm>

#include "rpc/xdr.h"
#include "server/vxi11/vxi11_protocol.h"

namespace vxi11 {

// The result owns its device name as a string, so it does not depend on the bytes behind
// `arguments` once this returns.
std::optional<CreateLinkArgs> DecodeCreateLink(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    CreateLinkArgs call;
    args.I32(call.clientId);
    args.Bool(call.lockDevice);
    args.U32(call.lockTimeoutMs);
    args.Opaque(kMaxDeviceName, call.device);
    return args.Done() ? std::optional(std::move(call)) : std::nullopt;
}

// The I/O timeout comes before the lock timeout here, while DecodeGeneric takes them the other way
// round. Both are plain 32-bit words, so swapping two reads would still decode and only exchange
// the values.
std::optional<WriteArgs> DecodeWrite(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    WriteArgs call;
    args.I32(call.lid);
    args.U32(call.ioTimeoutMs);
    args.U32(call.lockTimeoutMs);
    args.U32(call.flags);
    args.Opaque(kMaxRecvSize, call.data);
    return args.Done() ? std::optional(std::move(call)) : std::nullopt;
}

std::optional<ReadArgs> DecodeRead(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    ReadArgs call;
    args.I32(call.lid);
    args.U32(call.requestSize);
    args.U32(call.ioTimeoutMs);
    args.U32(call.lockTimeoutMs);
    args.U32(call.flags);
    args.U32(call.termChar);
    return args.Done() ? std::optional(call) : std::nullopt;
}

std::optional<GenericArgs> DecodeGeneric(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    GenericArgs call;
    args.I32(call.lid);
    args.U32(call.flags);
    args.U32(call.lockTimeoutMs);
    args.U32(call.ioTimeoutMs);
    return args.Done() ? std::optional(call) : std::nullopt;
}

std::optional<LockArgs> DecodeLock(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    LockArgs call;
    args.I32(call.lid);
    args.U32(call.flags);
    args.U32(call.lockTimeoutMs);
    return args.Done() ? std::optional(call) : std::nullopt;
}

// One 4-byte word is the whole argument.
std::optional<std::int32_t> DecodeLinkId(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    std::int32_t lid = 0;
    args.I32(lid);
    return args.Done() ? std::optional(lid) : std::nullopt;
}

// Every field is read although only the link id is returned, since Done() judges the complete
// argument list. The handle may take up to 40 bytes.
std::optional<std::int32_t> DecodeEnableSrq(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    std::int32_t lid = 0;
    bool enable = false;
    std::string_view handle;
    args.I32(lid);
    args.Bool(enable);
    args.OpaqueView(40, handle);
    return args.Done() ? std::optional(lid) : std::nullopt;
}

std::optional<std::int32_t> DecodeDocmd(std::string_view arguments) {
    rpc::XdrReader args(arguments);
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
    return args.Done() ? std::optional(lid) : std::nullopt;
}

bool DecodeCreateIntrChan(std::string_view arguments) {
    rpc::XdrReader args(arguments);
    std::uint32_t hostAddr = 0, hostPort = 0, progNum = 0, progVers = 0, family = 0;
    args.U32(hostAddr);
    args.U32(hostPort);
    args.U32(progNum);
    args.U32(progVers);
    args.U32(family);
    return args.Done();
}

// This procedure takes no arguments, so even one byte makes the call malformed.
bool DecodeDestroyIntrChan(std::string_view arguments) {
    return arguments.empty();
}

std::string ErrorReply(std::int32_t error) {
    rpc::XdrWriter writer;
    writer.I32(error);
    return writer.Take();
}

std::string CreateLinkReply(std::int32_t error, std::int32_t lid, unsigned short abortPort,
                            std::uint32_t maxRecv) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.I32(lid);
    writer.U32(abortPort);
    writer.U32(maxRecv);
    return writer.Take();
}

std::string WriteReply(std::int32_t error, std::uint32_t size) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.U32(size);
    return writer.Take();
}

std::string ReadReply(std::int32_t error, std::uint32_t reason, std::string_view data) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.U32(reason);
    writer.Opaque(data);
    return writer.Take();
}

// XDR has no item shorter than four bytes, so the status byte is widened: 0x40 goes out as 00 00
// 00 40.
std::string ReadStbReply(std::int32_t error, std::uint8_t status) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.U32(status);
    return writer.Take();
}

std::string DocmdReply(std::int32_t error) {
    rpc::XdrWriter writer;
    writer.I32(error);
    writer.Opaque({});
    return writer.Take();
}

// With "1.5\n" waiting and 10 bytes wanted, the LF at index 3 gives size 4 and END. With 4 wanted
// the size is the same, but REQCNT is set too. With "ABCDEF", no term character and 4 wanted, the
// size is 4 with REQCNT alone.
std::optional<ReadCut> CutResponse(std::string_view output, std::size_t wanted,
                                   std::optional<char> termChar) {
    const std::size_t lf = output.find('\n');
    const std::size_t tc = termChar ? output.find(*termChar) : std::string_view::npos;
    // A `wanted` of 0 does not count as reached by itself; the response must then hold an LF or
    // the term character before there is a cut.
    if (lf == std::string_view::npos && tc == std::string_view::npos &&
        (wanted == 0 || output.size() < wanted)) {
        return std::nullopt;
    }
    ReadCut cut;
    // A terminator is part of the cut, hence the + 1. One that was not found counts as the full
    // output size, which cannot shorten the cut.
    cut.size = std::min({lf == std::string_view::npos ? output.size() : lf + 1,
                         tc == std::string_view::npos ? output.size() : tc + 1, wanted});
    // The npos test is needed because npos + 1 wraps to 0 and would match a cut of size 0.
    if (lf != std::string_view::npos && cut.size == lf + 1) {
        cut.reason |= kReasonEnd;
    }
    if (tc != std::string_view::npos && cut.size == tc + 1) {
        cut.reason |= kReasonTermChar;
    }
    if (cut.size == wanted) {
        cut.reason |= kReasonRequestCount;
    }
    return cut;
}

}  // namespace vxi11
