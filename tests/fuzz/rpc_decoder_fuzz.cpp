// The VXI-11 doors' input path on any bytes: record marking cuts the stream (in chunks the input
// chooses) into records, each is decoded as a call and answered by the portmapper. Nothing may
// crash or read past its bytes; the assembler holds no more than its bound and a chunk; a call's
// arguments lie inside its record; every reply decodes as a reply to the call's xid.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "rpc/xdr.h"
#include "server/vxi11/portmap_answer.h"
#include "server/vxi11/vxi11_protocol.h"

namespace {

constexpr std::size_t kBound = 512;

const std::vector<vxi11::Mapping> kMappings = {
    {vxi11::kCoreProgram, 1, vxi11::kIpProtoTcp, 1024},
    {vxi11::kPortmapProgram, 2, vxi11::kIpProtoUdp, 111},
};

void CheckRecord(const std::string& record) {
    // Decoded from an exact copy, so that AddressSanitizer sees any read past its end.
    const auto copy = fuzz::ExactCopy(record.data(), record.size());
    const std::string_view bytes(reinterpret_cast<const char*>(copy.get()), record.size());
    const rpc::Incoming incoming = rpc::DecodeCall(bytes);
    if (incoming.kind == rpc::Incoming::CallMessage) {
        const std::string_view args = incoming.call.arguments;
        FUZZ_CHECK(args.data() >= bytes.data() &&
                   args.data() + args.size() == bytes.data() + bytes.size());
        // The link name's reading as create_link does it.
        rpc::XdrReader reader(args);
        std::uint32_t skip = 0;
        std::string_view device;
        reader.U32(skip);
        reader.U32(skip);
        reader.U32(skip);
        if (reader.OpaqueView(256, device)) {
            FUZZ_CHECK(device.size() <= 256);
            vxi11::LinkChoice(device);
        }
    }
    if (incoming.kind == rpc::Incoming::Rejected) {
        const auto reply = rpc::DecodeReply(incoming.reply);
        FUZZ_CHECK(reply && reply->xid == incoming.call.xid && !reply->accepted);
    }
    const auto answer = vxi11::AnswerPortmap(bytes, kMappings);
    FUZZ_CHECK(answer.has_value() == (incoming.kind != rpc::Incoming::Ignored));
    if (answer) {
        const auto reply = rpc::DecodeReply(*answer);
        FUZZ_CHECK(reply && reply->xid == incoming.call.xid);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader input(data, size);
    const std::size_t chunk = 1 + input.Byte() % 64;
    const std::string stream(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                             size > 0 ? size - 1 : 0);
    // The stream as one datagram, as the portmapper's UDP door takes it.
    CheckRecord(stream);
    rpc::RecordAssembler assembler(kBound);
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        assembler.Append(std::string_view(stream).substr(at, chunk));
        std::string record;
        rpc::RecordAssembler::Status status;
        while ((status = assembler.Next(record)) == rpc::RecordAssembler::Status::Record) {
            FUZZ_CHECK(record.size() <= kBound);
            CheckRecord(record);
        }
        FUZZ_CHECK(assembler.Held() <= kBound + 4 + chunk);
        if (status == rpc::RecordAssembler::Status::TooLong) {
            break;
        }
    }
    return 0;
}
