// The VXI-11 core procedures' arguments on any bytes, as the core channel reads a call's: the
// first byte picks the procedure, the rest are its arguments. Nothing may crash or read past its
// bytes; what decodes holds to the procedure's bounds and decodes no more once bytes follow it;
// a device_read's cut of any response lies inside it and ends where its reasons say; every reply
// reads back as it was written.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "rpc/xdr.h"
#include "server/vxi11/core_procedures.h"
#include "server/vxi11/vxi11_protocol.h"

namespace {

// Decodes `arguments`; what decodes must not decode again with a word after it, since each
// procedure takes exactly its own arguments.
template <class Decode>
auto Decoded(Decode decode, std::string_view arguments) {
    auto decoded = decode(arguments);
    if (decoded) {
        const std::string longer = std::string(arguments) + std::string(4, '\0');
        FUZZ_CHECK(!decode(longer));
    }
    return decoded;
}

void CheckCut(std::string_view output, std::size_t wanted, std::optional<char> term) {
    const std::optional<vxi11::ReadCut> cut = vxi11::CutResponse(output, wanted, term);
    const std::size_t lf = output.find('\n');
    if (!cut) {
        FUZZ_CHECK(lf == std::string_view::npos);
        FUZZ_CHECK(!term || output.find(*term) == std::string_view::npos);
        FUZZ_CHECK(wanted == 0 || output.size() < wanted);
        return;
    }
    FUZZ_CHECK(cut->size <= output.size() && cut->size <= wanted);
    FUZZ_CHECK(cut->reason != 0);
    FUZZ_CHECK(lf == std::string_view::npos || cut->size <= lf + 1);
    if ((cut->reason & vxi11::kReasonEnd) != 0) {
        FUZZ_CHECK(cut->size == lf + 1);
    }
    if ((cut->reason & vxi11::kReasonTermChar) != 0) {
        FUZZ_CHECK(term && cut->size > 0 && output[cut->size - 1] == *term);
    }
    FUZZ_CHECK(((cut->reason & vxi11::kReasonRequestCount) != 0) == (cut->size == wanted));

    const std::string reply =
        vxi11::ReadReply(vxi11::kNoError, cut->reason, output.substr(0, cut->size));
    rpc::XdrReader reader(reply);
    std::int32_t error = -1;
    std::uint32_t reason = 0;
    std::string_view data;
    reader.I32(error);
    reader.U32(reason);
    reader.OpaqueView(vxi11::kMaxRecvSize, data);
    FUZZ_CHECK(reader.Done() && error == vxi11::kNoError && reason == cut->reason &&
               data == output.substr(0, cut->size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // Decoded from an exact copy, so that AddressSanitizer sees any read past its end.
    const auto copy = fuzz::ExactCopy(data + 1, size - 1);
    const std::string_view arguments(reinterpret_cast<const char*>(copy.get()), size - 1);
    switch (data[0] % 8) {
        case 0:
            if (const auto link = Decoded(vxi11::DecodeCreateLink, arguments)) {
                FUZZ_CHECK(link->device.size() <= vxi11::kMaxDeviceName);
                vxi11::LinkChoice(link->device);
            }
            break;
        case 1:
            if (const auto write = Decoded(vxi11::DecodeWrite, arguments)) {
                FUZZ_CHECK(write->data.size() <= vxi11::kMaxRecvSize);
                const std::string reply = vxi11::WriteReply(
                    vxi11::kNoError, static_cast<std::uint32_t>(write->data.size()));
                rpc::XdrReader reader(reply);
                std::int32_t error = -1;
                std::uint32_t written = 0;
                reader.I32(error);
                reader.U32(written);
                FUZZ_CHECK(reader.Done() && error == vxi11::kNoError &&
                           written == write->data.size());
            }
            break;
        case 2:
            // The read's own fields, then its cut of the bytes that follow them as a response.
            if (const auto read = vxi11::DecodeRead(arguments.substr(0, 24))) {
                const std::size_t wanted =
                    std::min<std::size_t>(read->requestSize % 64, vxi11::kMaxRecvSize);
                const std::optional<char> term =
                    (read->flags & vxi11::kTermCharSet) != 0
                        ? std::optional(static_cast<char>(read->termChar & 0xFF))
                        : std::nullopt;
                CheckCut(arguments.substr(24), wanted, term);
            }
            Decoded(vxi11::DecodeRead, arguments);
            break;
        case 3:
            Decoded(vxi11::DecodeGeneric, arguments);
            Decoded(vxi11::DecodeLock, arguments);
            break;
        case 4:
            Decoded(vxi11::DecodeLinkId, arguments);
            break;
        case 5:
            Decoded(vxi11::DecodeEnableSrq, arguments);
            break;
        case 6:
            Decoded(vxi11::DecodeDocmd, arguments);
            break;
        default:
            Decoded(vxi11::DecodeCreateIntrChan, arguments);
            Decoded(vxi11::DecodeDestroyIntrChan, arguments);
            break;
    }
    return 0;
}
