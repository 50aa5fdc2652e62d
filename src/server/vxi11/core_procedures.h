// The VXI-11 core and abort procedures as plain values: each call's arguments read from its XDR
// bytes, exactly the procedure's or not at all, and each reply's results written back, with the
// cut of a device_read. No socket and no session: the channels run them, a fuzz target drives them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxi11 {

/// The longest device name create_link takes.
inline constexpr std::size_t kMaxDeviceName = 256;
/// Largest device_write data taken in one call, and what create_link tells clients to send.
inline constexpr std::size_t kMaxRecvSize = 64 * 1024;

struct CreateLinkArgs {
    std::int32_t clientId = 0;
    bool lockDevice = false;
    std::uint32_t lockTimeoutMs = 0;
    std::string device;
};

struct WriteArgs {
    std::int32_t lid = 0;
    std::uint32_t ioTimeoutMs = 0;
    std::uint32_t lockTimeoutMs = 0;
    std::uint32_t flags = 0;
    std::string data;
};

struct ReadArgs {
    std::int32_t lid = 0;
    std::uint32_t requestSize = 0;
    std::uint32_t ioTimeoutMs = 0;
    std::uint32_t lockTimeoutMs = 0;
    std::uint32_t flags = 0;
    std::uint32_t termChar = 0;
};

/// device_readstb, device_trigger, device_clear, device_remote, device_local.
struct GenericArgs {
    std::int32_t lid = 0;
    std::uint32_t flags = 0;
    std::uint32_t lockTimeoutMs = 0;
    std::uint32_t ioTimeoutMs = 0;
};

struct LockArgs {
    std::int32_t lid = 0;
    std::uint32_t flags = 0;
    std::uint32_t lockTimeoutMs = 0;
};

std::optional<CreateLinkArgs> DecodeCreateLink(std::string_view arguments);
std::optional<WriteArgs> DecodeWrite(std::string_view arguments);
std::optional<ReadArgs> DecodeRead(std::string_view arguments);
std::optional<GenericArgs> DecodeGeneric(std::string_view arguments);
std::optional<LockArgs> DecodeLock(std::string_view arguments);
/// device_unlock, destroy_link and device_abort: the link id alone.
std::optional<std::int32_t> DecodeLinkId(std::string_view arguments);
/// device_enable_srq and device_docmd, which are refused: the link id their arguments name.
std::optional<std::int32_t> DecodeEnableSrq(std::string_view arguments);
std::optional<std::int32_t> DecodeDocmd(std::string_view arguments);
/// create_intr_chan and destroy_intr_chan, which are refused: whether the arguments are theirs.
bool DecodeCreateIntrChan(std::string_view arguments);
bool DecodeDestroyIntrChan(std::string_view arguments);

/// Device_Error: the results of device_lock, device_unlock, the generic calls but
/// device_readstb, destroy_link, device_enable_srq, the interrupt channel's and device_abort.
std::string ErrorReply(std::int32_t error);
std::string CreateLinkReply(std::int32_t error, std::int32_t lid, unsigned short abortPort,
                            std::uint32_t maxRecv);
std::string WriteReply(std::int32_t error, std::uint32_t size);
std::string ReadReply(std::int32_t error, std::uint32_t reason, std::string_view data);
std::string ReadStbReply(std::int32_t error, std::uint8_t status);
/// device_docmd's results, without data out.
std::string DocmdReply(std::int32_t error);

/// Where a device_read ends in the response waiting: the shortest of its end (LF, reason END),
/// the term character when one is set (TERMCHR) and the request size (REQCNT), each reason
/// that falls there. Nullopt while none is reached.
struct ReadCut {
    std::size_t size = 0;
    std::uint32_t reason = 0;
};
std::optional<ReadCut> CutResponse(std::string_view output, std::size_t wanted,
                                   std::optional<char> termChar);

}  // namespace vxi11
