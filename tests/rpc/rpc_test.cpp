// The RPC layer as the server's channels meet it: record marking over a stream cut anywhere,
// call headers good and malformed, and the portmapper's answers. Every malformed message gives
// the error reply its kind calls for, or nothing, and never a read past its bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "rpc/xdr.h"
#include "server/vxi11/portmap_answer.h"
#include "server/vxi11/vxi11_protocol.h"

namespace {

// Four bytes, high byte first, as XDR writes integers: U32(3) is 00 00 00 03. Messages and
// expected replies below are built from it.
std::string U32(std::uint32_t value) {
    rpc::XdrWriter writer;
    writer.U32(value);
    return writer.Take();
}

// Puts the record mark before the data: the top bit says that this fragment ends the record, the
// other 31 bits hold its length. Fragment("abcd", true) starts with 80 00 00 04.
std::string Fragment(std::string_view data, bool last) {
    return U32(static_cast<std::uint32_t>(data.size()) | (last ? rpc::kLastFragment : 0)) +
           std::string(data);
}

// --- Record marking -----------------------------------------------------------------------

struct RecordCase {
    // Becomes part of the test's name, so it must be unique in its list and hold only letters,
    // digits and underscores.
    const char* name;
    std::string stream;
    std::size_t bound;
    std::vector<std::string> records;
    // What Next answers once the records above are out and the stream is used up.
    rpc::RecordAssembler::Status end;
};

class RecordMarkingTest : public ::testing::TestWithParam<RecordCase> {};

// The same records come out whether the stream arrives whole or a byte at a time.
TEST_P(RecordMarkingTest, GivesTheRecordsWholeOrByteByByte) {
    // The first size takes the stream in one piece; the added 1 keeps the step above zero even for
    // an empty stream.
    for (const std::size_t chunk : {GetParam().stream.size() + 1, std::size_t{1}}) {
        rpc::RecordAssembler assembler(GetParam().bound);
        std::vector<std::string> records;
        rpc::RecordAssembler::Status status = rpc::RecordAssembler::Status::NeedMore;
        for (std::size_t at = 0; at < GetParam().stream.size(); at += chunk) {
            assembler.Append(std::string_view(GetParam().stream).substr(at, chunk));
            std::string record;
            // One append can complete several records, so Next is called until it gives something
            // else. That last status is checked against end, so TooLong has to hold through later
            // appends: in fragment_beyond_bound the bytes zz still follow the refused mark.
            while ((status = assembler.Next(record)) == rpc::RecordAssembler::Status::Record) {
                records.push_back(record);
            }
            // What is held may not grow with the length a mark claims. The limit is one full
            // record, one 4-byte mark and the bytes just added, so 16 + 4 + 1 = 21 in the byte run
            // with a bound of 16.
            ASSERT_LE(assembler.Held(), GetParam().bound + 4 + chunk);
        }
        EXPECT_EQ(records, GetParam().records) << "chunk " << chunk;
        EXPECT_EQ(status, GetParam().end) << "chunk " << chunk;
    }
}

// The bound applies to the joined record: 10 + 7 = 17 bytes are refused though each fragment fits
// in 16, and exactly 16 pass. In fragment_beyond_bound the mark claims 2147483647 bytes and is
// refused without waiting for them, after the good record before it came out. A stream that breaks
// off gives NeedMore and no partial record. An empty fragment adds nothing, but an empty last one
// still ends a record.
INSTANTIATE_TEST_SUITE_P(
    Streams, RecordMarkingTest,
    ::testing::Values(
        RecordCase{
            "one", Fragment("abcd", true), 16, {"abcd"}, rpc::RecordAssembler::Status::NeedMore},
        RecordCase{"fragments_joined",
                   Fragment("ab", false) + Fragment("", false) + Fragment("cd", true) +
                       Fragment("e", true),
                   16,
                   {"abcd", "e"},
                   rpc::RecordAssembler::Status::NeedMore},
        RecordCase{
            "empty_record", Fragment("", true), 16, {""}, rpc::RecordAssembler::Status::NeedMore},
        RecordCase{"truncated_fragment",
                   U32(8 | rpc::kLastFragment) + "abc",
                   16,
                   {},
                   rpc::RecordAssembler::Status::NeedMore},
        RecordCase{"truncated_header",
                   std::string("\x80\x00", 2),
                   16,
                   {},
                   rpc::RecordAssembler::Status::NeedMore},
        RecordCase{"exactly_the_bound",
                   Fragment(std::string(16, 'x'), true),
                   16,
                   {std::string(16, 'x')},
                   rpc::RecordAssembler::Status::NeedMore},
        RecordCase{"fragment_beyond_bound",
                   Fragment("ok", true) + U32(0xFFFFFFFF) + "zz",
                   16,
                   {"ok"},
                   rpc::RecordAssembler::Status::TooLong},
        RecordCase{"fragments_beyond_bound",
                   Fragment(std::string(10, 'a'), false) + Fragment(std::string(7, 'b'), true),
                   16,
                   {},
                   rpc::RecordAssembler::Status::TooLong}),
    [](const auto& info) { return std::string(info.param.name); });

// --- XDR ----------------------------------------------------------------------------------

TEST(XdrTest, OpaqueLengthsAreCheckedBeforeUse) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t max;
        bool ok;
        std::string value;
    };
    // Opaque data is padded to a multiple of four, so length 3 needs a fourth byte and fails
    // without it. beyond_bound has all its 12 bytes and fails on the limit of 8 alone. In
    // wraps_when_padded the limit lets the length through, but rounding 0xFFFFFFFF up to a
    // multiple of four in 32 bits gives 0, so a check on the rounded length would accept it.
    const std::vector<Case> cases = {
        {"padded", U32(3) + "abc" + std::string(1, '\0'), 8, true, "abc"},
        {"empty", U32(0), 8, true, ""},
        {"padding_missing", U32(3) + "abc", 8, false, ""},
        {"beyond_data", U32(5) + "abcd", 8, false, ""},
        {"beyond_bound", U32(9) + std::string(12, 'a'), 8, false, ""},
        {"wraps_when_padded", U32(0xFFFFFFFF) + "abcd", 0xFFFFFFFFu, false, ""},
        {"no_length", std::string("\0\0", 2), 8, false, ""},
    };
    for (const Case& c : cases) {
        rpc::XdrReader reader(c.bytes);
        std::string value;
        EXPECT_EQ(reader.Opaque(c.max, value), c.ok) << c.name;
        // A failed read leaves value empty, with no partial data, and Done is false after it.
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(reader.Done(), c.ok) << c.name;
    }
}

TEST(XdrTest, AFailedReadFailsEveryLaterOne) {
    // 2 is no valid bool. The 7 after it could be read by itself, so its refusal shows that the
    // failure stuck.
    const std::string bytes = U32(2) + U32(7);
    rpc::XdrReader reader(bytes);
    bool flag = false;
    std::uint32_t value = 0;
    EXPECT_FALSE(reader.Bool(flag));  // XDR's bool is 0 or 1
    EXPECT_FALSE(reader.U32(value));
    EXPECT_TRUE(reader.Failed());
}

// --- Call headers -------------------------------------------------------------------------

std::string Auth(std::uint32_t flavor, std::string_view body) {
    rpc::XdrWriter writer;
    writer.U32(flavor);
    writer.Opaque(body);
    return writer.Take();
}

// An AUTH_SYS body in order: stamp, machine name, uid, gid, gid count and gids. The count is
// written as given, but at most 16 gids follow, 16 being the protocol's limit: AuthSysBody(17)
// announces 17 and carries 16. trailing goes after the list, where a well-formed body has ended.
std::string AuthSysBody(std::uint32_t gids, std::string_view trailing = {}) {
    rpc::XdrWriter writer;
    writer.U32(1);
    writer.Opaque("bench-host");
    writer.U32(1000);
    writer.U32(1000);
    writer.U32(gids);
    for (std::uint32_t i = 0; i < gids && i < 16; ++i) {
        writer.U32(i);
    }
    writer.Raw(trailing);
    return writer.Take();
}

// cred and verf come already encoded, so a case can pass a broken one, or an empty string to leave
// it out. The words before them are xid, message type (0 call, 1 reply), RPC version, program,
// program version and procedure.
std::string Header(std::uint32_t type, std::uint32_t rpcVersion, const std::string& cred,
                   const std::string& verf, std::string_view args = "ARGS") {
    return U32(0x1234) + U32(type) + U32(rpcVersion) + U32(0x0607AF) + U32(1) + U32(10) + cred +
           verf + std::string(args);
}

// What a client would read of the reply: denied with this reject status and detail, or
// nothing sent.
struct HeaderCase {
    const char* name;
    std::string message;
    rpc::Incoming::Kind kind;
    std::string reply;  // the reply's bytes after xid and MSG_REPLY, for Rejected
};

class CallHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CallHeaderTest, IsTakenOrAnsweredAsItsFaultCallsFor) {
    const rpc::Incoming incoming = rpc::DecodeCall(GetParam().message);
    ASSERT_EQ(incoming.kind, GetParam().kind);
    if (incoming.kind == rpc::Incoming::CallMessage) {
        EXPECT_EQ(incoming.call.xid, 0x1234u);
        EXPECT_EQ(incoming.call.program, 0x0607AFu);
        EXPECT_EQ(incoming.call.procedure, 10u);
        // The arguments come out whole only if the credential and verifier, whose lengths vary,
        // were passed over exactly.
        EXPECT_EQ(incoming.call.arguments, "ARGS");
    }
    if (incoming.kind == rpc::Incoming::Rejected) {
        EXPECT_EQ(incoming.reply, U32(0x1234) + U32(1) + GetParam().reply);
    }
}

// AUTH_NONE as credential or verifier: flavor 0 and length 0, eight zero bytes.
const std::string kNone = Auth(0, "");
// MSG_DENIED, then AUTH_ERROR and its auth_stat, or RPC_MISMATCH and the versions.
std::string AuthError(std::uint32_t stat) {
    // stat 1 is a bad credential, 2 a rejected one and 3 a bad verifier.
    return U32(1) + U32(1) + U32(stat);
}

// The part at fault decides the answer: a malformed credential gives 1, an unknown credential
// flavor 2, and a bad or absent verifier 3. The body of 404 bytes is complete, but above the 400
// that RPC allows. RPC version 3 gets a mismatch with 2 as both lowest and highest version. A
// reply, or a message too short for a header, gets no answer at all.
INSTANTIATE_TEST_SUITE_P(
    Headers, CallHeaderTest,
    ::testing::Values(
        HeaderCase{"auth_none", Header(0, 2, kNone, kNone), rpc::Incoming::CallMessage, ""},
        HeaderCase{"auth_sys", Header(0, 2, Auth(1, AuthSysBody(3)), kNone),
                   rpc::Incoming::CallMessage, ""},
        HeaderCase{"auth_sys_trailing_bytes", Header(0, 2, Auth(1, AuthSysBody(1, "xxxx")), kNone),
                   rpc::Incoming::Rejected, AuthError(1)},
        HeaderCase{"auth_sys_too_many_gids", Header(0, 2, Auth(1, AuthSysBody(17)), kNone),
                   rpc::Incoming::Rejected, AuthError(1)},
        HeaderCase{"auth_none_with_body", Header(0, 2, Auth(0, "abcd"), kNone),
                   rpc::Incoming::Rejected, AuthError(1)},
        HeaderCase{"auth_body_beyond_data", Header(0, 2, U32(0) + U32(64), "", ""),
                   rpc::Incoming::Rejected, AuthError(1)},
        HeaderCase{"auth_body_beyond_bound", Header(0, 2, Auth(1, std::string(404, 'a')), kNone),
                   rpc::Incoming::Rejected, AuthError(1)},
        HeaderCase{"unknown_flavor", Header(0, 2, Auth(6, ""), kNone), rpc::Incoming::Rejected,
                   AuthError(2)},
        HeaderCase{"bad_verifier", Header(0, 2, kNone, Auth(6, "")), rpc::Incoming::Rejected,
                   AuthError(3)},
        HeaderCase{"verifier_missing", Header(0, 2, kNone, "", ""), rpc::Incoming::Rejected,
                   AuthError(3)},
        HeaderCase{"rpc_version_3", Header(0, 3, kNone, kNone), rpc::Incoming::Rejected,
                   U32(1) + U32(0) + U32(2) + U32(2)},
        HeaderCase{"a_reply", Header(1, 2, kNone, kNone), rpc::Incoming::Ignored, ""},
        HeaderCase{"xid_only", U32(0x1234), rpc::Incoming::Ignored, ""},
        HeaderCase{"nothing", "", rpc::Incoming::Ignored, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckProgramTest, RefusesOtherProgramsVersionsAndProcedures) {
    struct Case {
        std::uint32_t program, version, procedure;
        std::optional<rpc::AcceptStat> status;
        std::string detail;
    };
    // 26 is the highest procedure passed to CheckProgram, so it goes through and 27 is the first
    // refused. A wrong version is answered with the lowest and highest one served, both 1 here;
    // the other refusals carry no detail.
    const std::vector<Case> cases = {
        {0x0607AF, 1, 26, std::nullopt, ""},
        {0x0607B0, 1, 1, rpc::AcceptStat::ProgUnavail, ""},
        {0x0607AF, 2, 10, rpc::AcceptStat::ProgMismatch, U32(1) + U32(1)},
        {0x0607AF, 1, 27, rpc::AcceptStat::ProcUnavail, ""},
    };
    for (const Case& c : cases) {
        rpc::Call call{7, c.program, c.version, c.procedure, rpc::AuthFlavor::None, {}};
        const auto refusal = rpc::CheckProgram(call, 0x0607AF, 1, 26);
        ASSERT_EQ(refusal.has_value(), c.status.has_value()) << c.program << ' ' << c.version;
        if (refusal) {
            const auto reply = rpc::DecodeReply(*refusal);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->xid, 7u);
            EXPECT_TRUE(reply->accepted);
            EXPECT_EQ(reply->status, *c.status);
            EXPECT_EQ(reply->body, c.detail);
        }
    }
}

// --- Portmapper answers -------------------------------------------------------------------

const std::vector<vxi11::Mapping> kMappings = {
    {vxi11::kCoreProgram, 1, vxi11::kIpProtoTcp, 40001},
    {vxi11::kPortmapProgram, 2, vxi11::kIpProtoUdp, 111},
};

// The fourth word is the port, which has no meaning in a GETPORT call. Protocol 6 is TCP and 17 is
// UDP.
std::string MappingArgs(std::uint32_t program, std::uint32_t version, std::uint32_t protocol) {
    return U32(program) + U32(version) + U32(protocol) + U32(0);
}

struct PortmapCase {
    const char* name;
    std::uint32_t version, procedure;
    std::string args;
    rpc::AcceptStat status;
    std::string results;
};

class PortmapAnswerTest : public ::testing::TestWithParam<PortmapCase> {};

TEST_P(PortmapAnswerTest, Answers) {
    const std::string call = rpc::CallMessage(99, vxi11::kPortmapProgram, GetParam().version,
                                              GetParam().procedure, GetParam().args);
    const auto answer = vxi11::AnswerPortmap(call, kMappings);
    ASSERT_TRUE(answer);
    const auto reply = rpc::DecodeReply(*answer);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->xid, 99u);
    EXPECT_EQ(reply->status, GetParam().status);
    EXPECT_EQ(reply->body, GetParam().results);
}

// Port 0 means not registered and is still a successful answer: the core program is mapped for TCP
// only, so asking for UDP gives 0. SET likewise succeeds with the result false. In dump a 1
// precedes each mapping and a 0 ends the list; substr(0, 12) drops the zero port of MappingArgs so
// that the real one can take its place.
INSTANTIATE_TEST_SUITE_P(
    Calls, PortmapAnswerTest,
    ::testing::Values(
        PortmapCase{"null", 2, 0, "", rpc::AcceptStat::Success, ""},
        PortmapCase{"getport_core", 2, 3, MappingArgs(vxi11::kCoreProgram, 1, 6),
                    rpc::AcceptStat::Success, U32(40001)},
        PortmapCase{"getport_core_over_udp", 2, 3, MappingArgs(vxi11::kCoreProgram, 1, 17),
                    rpc::AcceptStat::Success, U32(0)},
        // A version the program lacks gives the port of one it has, as rpcbind answers; rpcinfo
        // asks for version 0 when given none, then probes the versions the program names.
        PortmapCase{"getport_other_version", 2, 3, MappingArgs(vxi11::kCoreProgram, 2, 6),
                    rpc::AcceptStat::Success, U32(40001)},
        PortmapCase{"getport_no_version", 2, 3, MappingArgs(vxi11::kCoreProgram, 0, 6),
                    rpc::AcceptStat::Success, U32(40001)},
        PortmapCase{"getport_unknown_program", 2, 3, MappingArgs(0x20000000, 1, 6),
                    rpc::AcceptStat::Success, U32(0)},
        PortmapCase{"dump", 2, 4, "", rpc::AcceptStat::Success,
                    U32(1) + MappingArgs(vxi11::kCoreProgram, 1, 6).substr(0, 12) + U32(40001) +
                        U32(1) + MappingArgs(vxi11::kPortmapProgram, 2, 17).substr(0, 12) +
                        U32(111) + U32(0)},
        PortmapCase{"set_refused", 2, 1, MappingArgs(0x20000000, 1, 6), rpc::AcceptStat::Success,
                    U32(0)},
        PortmapCase{"getport_truncated", 2, 3, U32(vxi11::kCoreProgram),
                    rpc::AcceptStat::GarbageArgs, ""},
        PortmapCase{"dump_with_arguments", 2, 4, U32(1), rpc::AcceptStat::GarbageArgs, ""},
        PortmapCase{"callit", 2, 5, "", rpc::AcceptStat::ProcUnavail, ""},
        PortmapCase{"rpcbind_version_3", 3, 3, "", rpc::AcceptStat::ProgMismatch, U32(2) + U32(2)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PortmapAnswerTest, AnotherProgramIsUnavailableAndGarbageGetsNothing) {
    // A well-formed call to another program gets a reply, while three bytes do not even hold an
    // xid, so no reply could name its call.
    const auto other = vxi11::AnswerPortmap(rpc::CallMessage(5, 100003, 2, 0, ""), kMappings);
    ASSERT_TRUE(other);
    EXPECT_EQ(rpc::DecodeReply(*other)->status, rpc::AcceptStat::ProgUnavail);
    EXPECT_FALSE(vxi11::AnswerPortmap("\x01\x02\x03", kMappings));
}

// --- Link names ---------------------------------------------------------------------------

TEST(LinkChoiceTest, NamesMapToDeviceChoices) {
    struct Case {
        const char* name;
        std::optional<DeviceChoice> choice;
    };
    // Link names count from 1 and the index from 0, so inst12 gives 11; inst0 and the empty name
    // give no choice. With a leading zero, no digits, a trailing letter or a number too large for
    // 32 bits, the whole name is taken as a serial instead. The names with a scheme or a device
    // path go to path.
    const std::vector<Case> cases = {
        {"inst0", std::nullopt},
        {"", std::nullopt},
        {"inst1", DeviceChoice{{}, {}, 0u}},
        {"inst12", DeviceChoice{{}, {}, 11u}},
        {"inst01", DeviceChoice{{}, "inst01", {}}},
        {"inst", DeviceChoice{{}, "inst", {}}},
        {"inst1x", DeviceChoice{{}, "inst1x", {}}},
        {"inst99999999999", DeviceChoice{{}, "inst99999999999", {}}},
        {"SIM0002", DeviceChoice{{}, "SIM0002", {}}},
        {"sim://attenuator-1", DeviceChoice{"sim://attenuator-1", {}, {}}},
        {"/dev/hidraw3", DeviceChoice{"/dev/hidraw3", {}, {}}},
    };
    for (const Case& c : cases) {
        const auto choice = vxi11::LinkChoice(c.name);
        ASSERT_EQ(choice.has_value(), c.choice.has_value()) << c.name;
        if (choice) {
            // The fields not chosen are compared too, so a name read as a serial must leave path
            // and index unset.
            EXPECT_EQ(choice->path, c.choice->path) << c.name;
            EXPECT_EQ(choice->serial, c.choice->serial) << c.name;
            EXPECT_EQ(choice->index, c.choice->index) << c.name;
        }
    }
}

}  // namespace
