// ONC RPC version 2 messages: the call header a server reads, and the replies it sends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rpc {

inline constexpr std::uint32_t kRpcVersion = 2;

enum class AuthFlavor : std::uint32_t { None = 0, Sys = 1 };

/// An opaque_auth body is at most this long.
inline constexpr std::size_t kMaxAuthBody = 400;

enum class AcceptStat : std::uint32_t {
    Success = 0,
    ProgUnavail = 1,
    ProgMismatch = 2,
    ProcUnavail = 3,
    GarbageArgs = 4,
    SystemErr = 5,
};

enum class AuthStat : std::uint32_t {
    BadCred = 1,
    RejectedCred = 2,
    BadVerf = 3,
};

/// A call's header, and its arguments still encoded.
struct Call {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
    AuthFlavor credential = AuthFlavor::None;
    /// The bytes after the header: the procedure's arguments. Points into the message decoded.
    std::string_view arguments;
};

/// What a received message is to a server.
struct Incoming {
    enum Kind {
        CallMessage,  ///< `call` holds it
        Rejected,     ///< `reply` holds the denial to send (RPC version or credentials)
        Ignored,      ///< too short to answer, or not a call: nothing is sent
    } kind = Ignored;
    Call call;
    std::string reply;
};

/// Reads a call's header: the RPC version must be 2, the credential AUTH_NONE (empty body) or
/// AUTH_SYS (a body that is exactly one authsys_parms), the verifier AUTH_NONE or AUTH_SYS with a
/// body within bounds. Every length is checked against the bytes there before use.
Incoming DecodeCall(std::string_view message);

/// An accepted reply with `status`; for Success, `results` follow (already XDR-encoded).
std::string AcceptedReply(std::uint32_t xid, AcceptStat status, std::string_view results = {});

/// PROG_MISMATCH with the lowest and highest version the server has of the program.
std::string ProgramMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);

/// MSG_DENIED: RPC_MISMATCH (the version this server speaks) or an AUTH_ERROR.
std::string RpcMismatchReply(std::uint32_t xid);
std::string AuthErrorReply(std::uint32_t xid, AuthStat why);

/// A server's one program: the reply to a call it cannot take (another program, a version it
/// lacks, a procedure above `highestProcedure`), or nullopt when the call is for it.
std::optional<std::string> CheckProgram(const Call& call, std::uint32_t program,
                                        std::uint32_t version, std::uint32_t highestProcedure);

/// A call message (for clients and tests) with AUTH_NONE credential and verifier.
std::string CallMessage(std::uint32_t xid, std::uint32_t program, std::uint32_t version,
                        std::uint32_t procedure, std::string_view arguments);

/// A reply as a client reads it.
struct Reply {
    std::uint32_t xid = 0;
    bool accepted = false;
    AcceptStat status = AcceptStat::SystemErr;
    /// Results for Success; the low and high version for ProgMismatch, encoded.
    std::string_view body;
};
std::optional<Reply> DecodeReply(std::string_view message);

}  // namespace rpc
