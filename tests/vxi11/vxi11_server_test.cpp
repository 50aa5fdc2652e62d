// The VXI-11 channels on loopback over the simulated bench, driven by a plain RPC client: links
// named as VISA names them, writes and reads with their END and request-size rules, the status
// byte, device clear, locks between links, aborts, links that answer only their own connection
// and aborts only its host, their ids, a sequence, and the portmapper's answers.
// The server runs its loop on a thread of its own so that the client can make blocking calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <typeinfo>

#include "events/event_sink.h"
#include "instrument/device_instrument.h"
#include "rpc_client.h"
#include "scpi/bench_probe.h"
#include "server/listen_address.h"
#include "server/vxi11/core_server.h"
#include "server/vxi11/portmapper.h"
#include "server/vxi11/vxi11_protocol.h"

const char* AsioThreadClassWhereAsioComesFirst();

namespace {

using vxi11::kEnd;
using vxi11::kWaitLock;

std::string U32(std::uint32_t value) {
    rpc::XdrWriter writer;
    writer.U32(value);
    return writer.Take();
}

std::string Opaque(std::string_view bytes) {
    rpc::XdrWriter writer;
    writer.Opaque(bytes);
    return writer.Take();
}

std::int32_t ErrorOf(std::string_view results) {
    rpc::XdrReader reader(results);
    std::int32_t error = -1;
    reader.I32(error);
    return error;
}

struct ReadReply {
    std::int32_t error = -1;
    std::uint32_t reason = 0;
    std::string data;
};

/// One VXI-11 client connection with the core procedures as calls.
class CoreClient : public RpcClient {
public:
    explicit CoreClient(const asio::ip::tcp::endpoint& core,
                        const std::optional<asio::ip::address>& source = std::nullopt)
        : RpcClient(core, vxi11::kCoreProgram, source) {}

    /// The error and, on success, the link id and the abort port.
    std::pair<std::int32_t, std::int32_t> CreateLink(std::string_view device, bool lock = false,
                                                     std::uint32_t lockTimeout = 0) {
        const std::string results = Call(
            vxi11::kCreateLink, U32(42) + U32(lock ? 1 : 0) + U32(lockTimeout) + Opaque(device));
        rpc::XdrReader reader(results);
        std::int32_t error = -1, lid = 0;
        std::uint32_t abortPort = 0, maxRecv = 0;
        reader.I32(error);
        reader.I32(lid);
        reader.U32(abortPort);
        reader.U32(maxRecv);
        EXPECT_TRUE(reader.Done());
        m_abortPort = static_cast<unsigned short>(abortPort);
        if (error == 0) {
            EXPECT_EQ(maxRecv, vxi11::kMaxRecvSize);
        }
        return {error, lid};
    }

    std::string WriteArgs(std::int32_t lid, std::string_view data, std::uint32_t flags,
                          std::uint32_t lockTimeout = 0, std::uint32_t ioTimeout = 2000) {
        return U32(static_cast<std::uint32_t>(lid)) + U32(ioTimeout) + U32(lockTimeout) +
               U32(flags) + Opaque(data);
    }

    std::int32_t Write(std::int32_t lid, std::string_view data, std::uint32_t flags = kEnd,
                       std::uint32_t lockTimeout = 0) {
        const std::string results =
            Call(vxi11::kDeviceWrite, WriteArgs(lid, data, flags, lockTimeout));
        rpc::XdrReader reader(results);
        std::int32_t error = -1;
        std::uint32_t size = 0;
        reader.I32(error);
        reader.U32(size);
        EXPECT_TRUE(reader.Done());
        if (error == 0) {
            EXPECT_EQ(size, data.size());
        }
        return error;
    }

    void SendRead(std::int32_t lid, std::uint32_t size = 1024, std::uint32_t ioTimeout = 2000,
                  std::uint32_t flags = 0, char termChar = 0) {
        Send(vxi11::kDeviceRead, U32(static_cast<std::uint32_t>(lid)) + U32(size) + U32(ioTimeout) +
                                     U32(0) + U32(flags) +
                                     U32(static_cast<unsigned char>(termChar)));
    }

    ReadReply ReceiveRead() {
        const rpc::Reply reply = Receive();
        EXPECT_EQ(reply.status, rpc::AcceptStat::Success);
        rpc::XdrReader reader(reply.body);
        ReadReply read;
        reader.I32(read.error);
        reader.U32(read.reason);
        reader.Opaque(vxi11::kMaxRecvSize, read.data);
        EXPECT_TRUE(reader.Done());
        return read;
    }

    ReadReply Read(std::int32_t lid, std::uint32_t size = 1024, std::uint32_t ioTimeout = 2000,
                   std::uint32_t flags = 0, char termChar = 0) {
        SendRead(lid, size, ioTimeout, flags, termChar);
        return ReceiveRead();
    }

    /// A query: the line written, its response read whole.
    std::string Ask(std::int32_t lid, const std::string& line) {
        EXPECT_EQ(Write(lid, line + "\n"), 0) << line;
        const ReadReply read = Read(lid);
        EXPECT_EQ(read.error, 0) << line;
        EXPECT_EQ(read.reason, vxi11::kReasonEnd) << line;
        if (read.data.empty() || read.data.back() != '\n') {
            return "<no response>";
        }
        return read.data.substr(0, read.data.size() - 1);
    }

    std::string GenericArgs(std::int32_t lid, std::uint32_t flags = 0,
                            std::uint32_t lockTimeout = 0) {
        return U32(static_cast<std::uint32_t>(lid)) + U32(flags) + U32(lockTimeout) + U32(2000);
    }

    std::int32_t Generic(std::uint32_t procedure, std::int32_t lid, std::uint32_t flags = 0,
                         std::uint32_t lockTimeout = 0) {
        return ErrorOf(Call(procedure, GenericArgs(lid, flags, lockTimeout)));
    }

    std::pair<std::int32_t, std::uint32_t> ReadStb(std::int32_t lid) {
        const std::string results = Call(vxi11::kDeviceReadStb, GenericArgs(lid));
        rpc::XdrReader reader(results);
        std::int32_t error = -1;
        std::uint32_t stb = 0;
        reader.I32(error);
        reader.U32(stb);
        EXPECT_TRUE(reader.Done());
        return {error, stb};
    }

    std::string LockArgs(std::int32_t lid, std::uint32_t flags, std::uint32_t lockTimeout) {
        return U32(static_cast<std::uint32_t>(lid)) + U32(flags) + U32(lockTimeout);
    }

    std::int32_t Lock(std::int32_t lid, std::uint32_t flags = 0, std::uint32_t lockTimeout = 0) {
        return ErrorOf(Call(vxi11::kDeviceLock, LockArgs(lid, flags, lockTimeout)));
    }

    std::int32_t Unlock(std::int32_t lid) {
        return ErrorOf(Call(vxi11::kDeviceUnlock, U32(static_cast<std::uint32_t>(lid))));
    }

    std::int32_t Destroy(std::int32_t lid) {
        return ErrorOf(Call(vxi11::kDestroyLink, U32(static_cast<std::uint32_t>(lid))));
    }

    unsigned short AbortPort() const { return m_abortPort; }

private:
    unsigned short m_abortPort = 0;
};

// The write events of the server's writes, kept for the test to read.
class WriteEvents : public events::EventSink {
public:
    void Emit(const events::Event& event) override {
        const std::lock_guard lock(m_mutex);
        if (event.kind == events::Kind::Write) {
            m_origins.push_back(event.Field("DRAVIX_ORIGIN"));
        }
    }
    std::vector<std::string> Origins() {
        const std::lock_guard lock(m_mutex);
        return m_origins;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_origins;
};

class Vxi11ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bench_probe::Reset();
        m_first = bench_probe::AttachAttenuator();
        m_second = bench_probe::AttachAttenuator();
        scpi::ServerOptions options = Options();
        options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
        m_server = std::make_unique<vxi11::CoreServer>(m_io, *m_instrument, options);
        m_portmapper = std::make_unique<vxi11::Portmapper>(
            m_io, asio::ip::make_address("127.0.0.1"), 0, std::vector<scpi::AddressRange>{},
            std::vector<vxi11::Mapping>{
                {vxi11::kCoreProgram, 1, vxi11::kIpProtoTcp, m_server->CoreEndpoint().port()},
                {vxi11::kPortmapProgram, 2, vxi11::kIpProtoUdp, 0}});
        m_thread = std::thread([this] { m_io.run(); });
    }

    void TearDown() override {
        m_work.reset();
        asio::post(m_io, [this] {
            m_server->Stop();
            m_portmapper->Stop();
        });
        m_thread.join();
        m_server.reset();
        m_portmapper.reset();
        bench_probe::Reset();
    }

    virtual scpi::ServerOptions Options() const { return {}; }

    std::unique_ptr<CoreClient> Connect() {
        return std::make_unique<CoreClient>(m_server->CoreEndpoint());
    }

    // Declared before the loop and the server, so that it outlives the sessions they own.
    WriteEvents m_events;
    std::unique_ptr<scpi::Instrument> m_instrument =
        scpi::MakeDeviceInstrument({}, "1.2.3", {&m_events, nullptr, false});
    asio::io_context m_io;
    asio::executor_work_guard<asio::io_context::executor_type> m_work = asio::make_work_guard(m_io);
    std::unique_ptr<vxi11::CoreServer> m_server;
    std::unique_ptr<vxi11::Portmapper> m_portmapper;
    std::thread m_thread;
    bench_probe::DeviceId m_first = 0;
    bench_probe::DeviceId m_second = 0;
};

// Each name VISA may put in a resource finds its attenuator, or is refused with "device not
// accessible"; inst0 is the server's own choice, which with two attached is none of them.
TEST_F(Vxi11ServerTest, LinkNamesFindTheirAttenuators) {
    struct Case {
        const char* device;
        std::int32_t error;
        const char* serial;  // the third field of *IDN?
    };
    const std::vector<Case> cases = {
        {"SIM0002", 0, "SIM0002"},
        {"inst2", 0, "SIM0002"},
        {"inst1", 0, "SIM0001"},
        {"sim://attenuator-1", 0, "SIM0001"},
        {"inst0", 0, "0"},
        {"SIM0099", vxi11::kDeviceNotAccessible, nullptr},
        {"inst3", vxi11::kDeviceNotAccessible, nullptr},
    };
    const auto client = Connect();
    for (const Case& c : cases) {
        const auto [error, lid] = client->CreateLink(c.device);
        EXPECT_EQ(error, c.error) << c.device;
        if (error != 0) {
            continue;
        }
        EXPECT_EQ(client->AbortPort(), m_server->AbortEndpoint().port());
        const std::string idn = client->Ask(lid, "*IDN?");
        EXPECT_EQ(idn.substr(0, idn.rfind(',')),
                  std::string("Dravix,") +
                      (c.serial[0] == '0' ? "Step attenuator," : "Simulated step attenuator,") +
                      c.serial)
            << c.device;
        EXPECT_EQ(client->Destroy(lid), 0);
        EXPECT_EQ(client->Destroy(lid), vxi11::kInvalidLink);
    }
}

TEST_F(Vxi11ServerTest, WritesEndAtLfOrEndAndReadsHonourSizeAndTermChar) {
    const auto client = Connect();
    const auto [error, lid] = client->CreateLink("SIM0002");
    ASSERT_EQ(error, 0);
    // Two lines in one write, the second ended by END alone; a line in pieces until END.
    EXPECT_EQ(client->Write(lid, "ATT 12\nATT?", kEnd), 0);
    EXPECT_EQ(client->Read(lid).data, "12\n");
    EXPECT_EQ(client->Write(lid, "ATT ", 0), 0);
    EXPECT_EQ(client->Write(lid, "5;ATT?", kEnd), 0);
    EXPECT_EQ(client->Read(lid).data, "5\n");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_second), (std::vector<int>{12, 5}));
    EXPECT_TRUE(bench_probe::DeliveredLevels(m_first).empty());

    struct ReadCase {
        std::uint32_t size;
        std::uint32_t flags;
        char term;
        ReadReply expected;
    };
    // "Dravix,Simulated step attenuator,SIM0002,1.2.3\n" in pieces.
    const std::vector<ReadCase> reads = {
        {6, 0, 0, {0, vxi11::kReasonRequestCount, "Dravix"}},
        {100, vxi11::kTermCharSet, ',', {0, vxi11::kReasonTermChar, ","}},
        {100, vxi11::kTermCharSet, ',', {0, vxi11::kReasonTermChar, "Simulated step attenuator,"}},
        {8, 0, 0, {0, vxi11::kReasonRequestCount, "SIM0002,"}},
        {6, 0, 0, {0, vxi11::kReasonEnd | vxi11::kReasonRequestCount, "1.2.3\n"}},
    };
    EXPECT_EQ(client->Write(lid, "*IDN?\n"), 0);
    for (const ReadCase& r : reads) {
        const ReadReply read = client->Read(lid, r.size, 2000, r.flags, r.term);
        EXPECT_EQ(read.error, r.expected.error) << r.expected.data;
        EXPECT_EQ(read.reason, r.expected.reason) << r.expected.data;
        EXPECT_EQ(read.data, r.expected.data);
    }
    EXPECT_EQ(client->Ask(lid, "SYST:ERR?"), "0,\"No error\"");

    // CR LF ends a line as LF does; a line beyond the raw socket's limit is dropped with -363,
    // in one write or in pieces, and the link goes on.
    EXPECT_EQ(client->Ask(lid, "ATT 6\r\nATT?"), "6");
    EXPECT_EQ(client->Write(lid, "ATT 7;" + std::string(5000, ' ') + "\nATT?\n"), 0);
    EXPECT_EQ(client->Read(lid).data, "6\n");
    EXPECT_EQ(client->Write(lid, "ATT 8;" + std::string(3000, ' '), 0), 0);
    EXPECT_EQ(client->Write(lid, std::string(3000, ' '), kEnd), 0);
    EXPECT_EQ(client->Ask(lid, "ATT?;SYST:ERR?;SYST:ERR?").substr(0, 13), "6;-363,\"Input");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_second), (std::vector<int>{12, 5, 6}));
}

// A link's messages run in the order they came, whatever their transport made of them: a
// discarded line's -363 is queued where the parser meets it, after the errors of the lines
// before it, and a device_trigger is a message of its own that ends the one being written (the
// "2" after it is a line of its own, not the rest of "ATT 1").
TEST_F(Vxi11ServerTest, DiscardedLinesAndTriggersKeepTheirPlaceAmongTheLinksMessages) {
    struct Step {
        std::string data;
        std::uint32_t flags = kEnd;
        bool trigger = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string answer;
        std::vector<std::string> errors;
    };
    const std::string longLine(5000, 'x');
    const std::vector<Case> cases = {
        {"overrun_after_a_bad_line",
         {{"BOGUS\n" + longLine + "\nATT 4;ATT?\n"}},
         "4\n",
         {"-113", "-363"}},
        {"overrun_before_a_bad_line",
         {{longLine + "\nBOGUS\nATT 5;ATT?\n"}},
         "5\n",
         {"-363", "-113"}},
        {"overrun_ended_by_end_after_a_bad_line",
         {{"BOGUS\n" + longLine, 0}, {longLine}, {"ATT 6;ATT?\n"}},
         "6\n",
         {"-113", "-363"}},
        {"trigger_ends_an_unfinished_line",
         {{"ATT 1", 0}, {"", 0, true}, {"2\nATT?\n"}},
         "1\n",
         {"-221", "-102"}},
        {"trigger_after_a_finished_line",
         {{"ATT 2\n", 0}, {"", 0, true}, {"ATT?\n"}},
         "2\n",
         {"-221"}},
    };
    const auto client = Connect();
    const auto [error, lid] = client->CreateLink("SIM0002");
    ASSERT_EQ(error, 0);
    for (const Case& c : cases) {
        // In the FIXed mode a trigger starts nothing and queues -221, which shows where it ran.
        EXPECT_EQ(client->Ask(lid, "*CLS;ATT:MODE FIX;*OPC?"), "1") << c.name;
        for (const Step& step : c.steps) {
            EXPECT_EQ(step.trigger ? client->Generic(vxi11::kDeviceTrigger, lid)
                                   : client->Write(lid, step.data, step.flags),
                      0)
                << c.name;
        }
        EXPECT_EQ(client->Read(lid).data, c.answer) << c.name;
        std::vector<std::string> errors;
        for (std::string next = client->Ask(lid, "SYST:ERR?"); next.substr(0, 2) != "0,";
             next = client->Ask(lid, "SYST:ERR?")) {
            errors.push_back(next.substr(0, 4));
            if (errors.size() > 4) {
                break;
            }
        }
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

// The query errors only a read-on-request transport sees, and the status byte's MAV.
// A link's writes are recorded as its client's, address and port, as a raw connection's are:
// two clients from two loopback addresses, each write with its own origin.
TEST_F(Vxi11ServerTest, WritesAreRecordedAsTheLinksClient) {
    const auto first = Connect();
    CoreClient second(m_server->CoreEndpoint(), asio::ip::make_address("127.0.0.2"));
    const std::int32_t firstLid = first->CreateLink("SIM0001").second;
    const std::int32_t secondLid = second.CreateLink("SIM0002").second;
    EXPECT_EQ(first->Write(firstLid, "ATT 7;*OPC?"), 0);
    EXPECT_EQ(first->Read(firstLid).data, "1\n");
    EXPECT_EQ(second.Write(secondLid, "ATT 9;*OPC?"), 0);
    EXPECT_EQ(second.Read(secondLid).data, "1\n");
    EXPECT_EQ(m_events.Origins(),
              (std::vector<std::string>{scpi::EndpointText(first->LocalEndpoint()),
                                        scpi::EndpointText(second.LocalEndpoint())}));
}

TEST_F(Vxi11ServerTest, ReadsWithNothingDueAndUnreadResponsesAreQueryErrors) {
    const auto client = Connect();
    const auto [error, lid] = client->CreateLink("inst1");
    ASSERT_EQ(error, 0);
    const ReadReply nothing = client->Read(lid, 1024, 200);
    EXPECT_EQ(nothing.error, vxi11::kIoTimeout);
    EXPECT_EQ(client->Ask(lid, "SYST:ERR?").substr(0, 25), "-420,\"Query UNTERMINATED;");

    EXPECT_EQ(client->Write(lid, "ATT 3;ATT?\n"), 0);
    // The response waits: MAV (16) is set until it is read.
    for (int i = 0; i < 100 && (client->ReadStb(lid).second & 16) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(client->ReadStb(lid), (std::pair<std::int32_t, std::uint32_t>{0, 16}));
    EXPECT_EQ(client->Write(lid, "ATT?\n"), 0);  // the unread "3" is discarded
    EXPECT_EQ(client->Read(lid).data, "3\n");
    EXPECT_EQ(client->ReadStb(lid).second & 16, 0u);
    EXPECT_EQ(client->Ask(lid, "SYST:ERR?").substr(0, 24), "-410,\"Query INTERRUPTED;");

    // Device clear drops the unread response and the partial line, and keeps the settings.
    EXPECT_EQ(client->Write(lid, "ATT?\n"), 0);
    EXPECT_EQ(client->Write(lid, "ATT 2", 0), 0);
    EXPECT_EQ(client->Generic(vxi11::kDeviceClear, lid), 0);
    EXPECT_EQ(client->Read(lid, 1024, 200).error, vxi11::kIoTimeout);
    EXPECT_EQ(client->Ask(lid, "ATT?"), "3");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), (std::vector<int>{3}));
}

TEST_F(Vxi11ServerTest, ALockKeepsOtherLinksToTheSameAttenuatorOut) {
    const auto a = Connect();
    const auto b = Connect();
    const std::int32_t lidA = a->CreateLink("SIM0002").second;
    const std::int32_t lidB = b->CreateLink("inst2").second;  // the same attenuator
    const std::int32_t lidOther = b->CreateLink("SIM0001").second;
    ASSERT_NE(lidA, 0);
    ASSERT_NE(lidB, 0);
    EXPECT_EQ(b->Unlock(lidB), vxi11::kNoLockHeld);
    EXPECT_EQ(a->Lock(lidA), 0);
    EXPECT_EQ(b->Lock(lidB), vxi11::kDeviceLocked);
    EXPECT_EQ(b->Write(lidB, "ATT 9\n"), vxi11::kDeviceLocked);
    EXPECT_EQ(b->Write(lidB, "ATT 9\n", kEnd | kWaitLock, 100), vxi11::kDeviceLocked);
    EXPECT_EQ(b->Generic(vxi11::kDeviceClear, lidB), vxi11::kDeviceLocked);
    EXPECT_EQ(b->CreateLink("SIM0002", true, 50).first, vxi11::kDeviceLocked);
    EXPECT_EQ(b->Ask(lidOther, "ATT 4;ATT?"), "4");
    EXPECT_EQ(a->Ask(lidA, "ATT 1;ATT?"), "1");

    // A write that waits for the lock goes through once it is released.
    b->Send(vxi11::kDeviceWrite, b->WriteArgs(lidB, "ATT 9\n", kEnd | kWaitLock, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a->Unlock(lidA), 0);
    EXPECT_EQ(ErrorOf(b->Receive().body), 0);
    EXPECT_EQ(b->Ask(lidB, "ATT?"), "9");

    // Destroying the link that holds the lock releases it.
    EXPECT_EQ(b->Lock(lidB), 0);
    EXPECT_EQ(a->Write(lidA, "ATT 2\n"), vxi11::kDeviceLocked);
    EXPECT_EQ(b->Destroy(lidB), 0);
    EXPECT_EQ(a->Ask(lidA, "ATT 2;ATT?"), "2");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_second), (std::vector<int>{1, 9, 2}));
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), (std::vector<int>{4}));
}

// A link answers only the connection that made it: a call from another connection naming its
// id is refused with error 4 and leaves it as it was (its lock held, its response unread, its
// error queue empty, the attenuator untouched), whatever the procedure.
TEST_F(Vxi11ServerTest, AnotherConnectionCannotUseALinkItDidNotMake) {
    using Intrusion = std::function<std::int32_t(CoreClient&, std::int32_t)>;
    struct Case {
        const char* name;
        Intrusion call;
    };
    const std::vector<Case> cases = {
        {"write", [](CoreClient& c, std::int32_t lid) { return c.Write(lid, "ATT 23\n"); }},
        {"read", [](CoreClient& c, std::int32_t lid) { return c.Read(lid).error; }},
        {"read_stb", [](CoreClient& c, std::int32_t lid) { return c.ReadStb(lid).first; }},
        {"clear",
         [](CoreClient& c, std::int32_t lid) { return c.Generic(vxi11::kDeviceClear, lid); }},
        {"trigger",
         [](CoreClient& c, std::int32_t lid) { return c.Generic(vxi11::kDeviceTrigger, lid); }},
        {"lock", [](CoreClient& c, std::int32_t lid) { return c.Lock(lid); }},
        {"unlock", [](CoreClient& c, std::int32_t lid) { return c.Unlock(lid); }},
        {"destroy", [](CoreClient& c, std::int32_t lid) { return c.Destroy(lid); }},
        {"enable_srq",
         [](CoreClient& c, std::int32_t lid) {
             return ErrorOf(c.Call(vxi11::kDeviceEnableSrq,
                                   U32(static_cast<std::uint32_t>(lid)) + U32(1) + Opaque("h")));
         }},
    };
    const auto owner = Connect();
    const auto intruder = Connect();
    const auto bystander = Connect();
    const std::int32_t bystanderLid = bystander->CreateLink("SIM0002").second;
    ASSERT_NE(bystanderLid, 0);
    for (const Case& c : cases) {
        const auto [error, lid] = owner->CreateLink("SIM0002");
        ASSERT_EQ(error, 0) << c.name;
        ASSERT_EQ(owner->Lock(lid), 0) << c.name;
        ASSERT_EQ(owner->Write(lid, "*IDN?\n"), 0) << c.name;
        EXPECT_EQ(c.call(*intruder, lid), vxi11::kInvalidLink) << c.name;

        EXPECT_EQ(bystander->Write(bystanderLid, "ATT 5\n"), vxi11::kDeviceLocked) << c.name;
        const ReadReply idn = owner->Read(lid);
        EXPECT_EQ(idn.error, 0) << c.name;
        EXPECT_EQ(idn.data.substr(0, 7), "Dravix,") << c.name;
        EXPECT_EQ(owner->Ask(lid, "ATT 4;ATT?;SYST:ERR?"), "4;0,\"No error\"") << c.name;
        EXPECT_EQ(owner->Destroy(lid), 0) << c.name;
    }
    EXPECT_EQ(bench_probe::DeliveredLevels(m_second), std::vector<int>(cases.size(), 4));
    EXPECT_TRUE(bench_probe::DeliveredLevels(m_first).empty());
}

// The first link's id of a server of its own, started beside the fixture's.
std::int32_t FirstLinkIdOfAnotherServer() {
    const std::unique_ptr<scpi::Instrument> instrument = scpi::MakeDeviceInstrument({}, "1.2.3");
    asio::io_context io;
    scpi::ServerOptions options;
    options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
    vxi11::CoreServer server(io, *instrument, options);
    std::thread loop([&io] { io.run(); });
    std::int32_t lid = 0;
    {
        CoreClient client(server.CoreEndpoint());
        lid = client.CreateLink("SIM0001").second;
    }
    asio::post(io, [&server] { server.Stop(); });
    loop.join();
    return lid;
}

// Link ids cannot be told from one another: the links of one connection get distinct non-zero
// ids spread over the 32-bit range, not a count from some start, and another server starts
// elsewhere, so that neither a client's own ids nor a restart tell another client's.
TEST_F(Vxi11ServerTest, LinkIdsAreDistinctNonZeroAndUnforeseeable) {
    const auto client = Connect();
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < vxi11::kLinksPerChannel; ++i) {
        const auto [error, lid] = client->CreateLink("SIM0001");
        ASSERT_EQ(error, 0);
        EXPECT_NE(lid, 0);
        ids.push_back(static_cast<std::uint32_t>(lid));
    }
    EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), ids.size());
    // Sixteen random values all within 2^24 of each other: less likely than 2^-116.
    const auto [low, high] = std::minmax_element(ids.begin(), ids.end());
    EXPECT_GT(*high - *low, 1u << 24);
    EXPECT_NE(static_cast<std::uint32_t>(FirstLinkIdOfAnotherServer()), ids.front());
}

// A list run started over VXI-11 reaches the bench in order; a read waiting for its *OPC? times
// out without a query error, is aborted from the abort channel, and finally answers.
TEST_F(Vxi11ServerTest, ASequenceRunsAndItsWaitingReadCanTimeOutAndBeAborted) {
    const auto client = Connect();
    const auto [error, lid] = client->CreateLink("SIM0001");
    ASSERT_EQ(error, 0);
    EXPECT_EQ(client->Write(lid, "LIST:LEV 3,20,7;DWEL 400 MS;:ATT:MODE LIST;:INIT;*OPC?\n"), 0);
    EXPECT_EQ(client->Read(lid, 1024, 50).error, vxi11::kIoTimeout);

    client->SendRead(lid, 1024, 20000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RpcClient abort({asio::ip::make_address("127.0.0.1"), client->AbortPort()},
                    vxi11::kAbortProgram);
    EXPECT_EQ(ErrorOf(abort.Call(vxi11::kDeviceAbort, U32(static_cast<std::uint32_t>(lid)))), 0);
    EXPECT_EQ(client->ReceiveRead().error, vxi11::kAborted);
    // The id beside a live one names nothing (0, for an id of 1, never does).
    EXPECT_EQ(ErrorOf(abort.Call(vxi11::kDeviceAbort, U32(static_cast<std::uint32_t>(lid) ^ 1u))),
              vxi11::kInvalidLink);

    const ReadReply done = client->Read(lid, 1024, 20000);
    EXPECT_EQ(done.error, 0);
    EXPECT_EQ(done.data, "1\n");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), (std::vector<int>{3, 20, 7}));
    EXPECT_EQ(client->Ask(lid, "SYST:ERR?"), "0,\"No error\"");

    // *TRG reaches the session in its turn (an unknown header until the instrument has it).
    EXPECT_EQ(client->Generic(vxi11::kDeviceTrigger, lid), 0);
    EXPECT_NE(client->Ask(lid, "*OPC?"), "<no response>");
}

// The abort channel serves the client whose core channel made the link: an abort from another
// address is refused with error 4 and the call it names goes on (here, to its end once the lock
// it waits for is released); from the same address it ends the call.
TEST_F(Vxi11ServerTest, AnAbortFromAnotherClientAddressIsRefused) {
    struct Case {
        const char* source;
        std::int32_t abortError;
        std::int32_t callError;
    };
    const std::vector<Case> cases = {
        {"127.0.0.2", vxi11::kInvalidLink, vxi11::kNoError},
        {"127.0.0.1", vxi11::kNoError, vxi11::kAborted},
    };
    const auto owner = Connect();
    const auto holder = Connect();
    const auto [error, lid] = owner->CreateLink("SIM0002");
    ASSERT_EQ(error, 0);
    const std::int32_t holderLid = holder->CreateLink("SIM0002").second;
    ASSERT_NE(holderLid, 0);
    for (const Case& c : cases) {
        ASSERT_EQ(holder->Lock(holderLid), 0) << c.source;
        owner->Send(vxi11::kDeviceReadStb, owner->GenericArgs(lid, kWaitLock, 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RpcClient abort({asio::ip::make_address("127.0.0.1"), owner->AbortPort()},
                        vxi11::kAbortProgram, asio::ip::make_address(c.source));
        EXPECT_EQ(ErrorOf(abort.Call(vxi11::kDeviceAbort, U32(static_cast<std::uint32_t>(lid)))),
                  c.abortError)
            << c.source;
        EXPECT_EQ(holder->Unlock(holderLid), 0) << c.source;
        EXPECT_EQ(ErrorOf(owner->Receive().body), c.callError) << c.source;
    }
}

// Calls the server cannot take are answered as RPC says, and the connection stays usable.
TEST_F(Vxi11ServerTest, MalformedAndUnsupportedCallsGetCleanAnswers) {
    const auto client = Connect();
    struct Case {
        const char* name;
        std::uint32_t version, procedure;
        std::string args;
        rpc::AcceptStat status;
        std::int32_t error;  // for Success: the VXI-11 error
    };
    const std::vector<Case> cases = {
        {"create_link_truncated", 1, vxi11::kCreateLink, U32(1) + U32(0),
         rpc::AcceptStat::GarbageArgs, 0},
        {"create_link_long_name", 1, vxi11::kCreateLink,
         U32(1) + U32(0) + U32(0) + Opaque(std::string(300, 'x')), rpc::AcceptStat::GarbageArgs, 0},
        {"write_beyond_data", 1, vxi11::kDeviceWrite, U32(1) + U32(0) + U32(0) + U32(0) + U32(100),
         rpc::AcceptStat::GarbageArgs, 0},
        {"read_extra_bytes", 1, vxi11::kDeviceRead, std::string(28, '\0'),
         rpc::AcceptStat::GarbageArgs, 0},
        {"procedure_21", 1, 21, "", rpc::AcceptStat::ProcUnavail, 0},
        {"procedure_99", 1, 99, "", rpc::AcceptStat::ProcUnavail, 0},
        {"version_2", 2, vxi11::kCreateLink, "", rpc::AcceptStat::ProgMismatch, 0},
        {"write_invalid_link", 1, vxi11::kDeviceWrite, client->WriteArgs(77, "x", kEnd),
         rpc::AcceptStat::Success, vxi11::kInvalidLink},
        {"readstb_invalid_link", 1, vxi11::kDeviceReadStb, client->GenericArgs(77),
         rpc::AcceptStat::Success, vxi11::kInvalidLink},
        {"lock_invalid_link", 1, vxi11::kDeviceLock, client->LockArgs(77, 0, 0),
         rpc::AcceptStat::Success, vxi11::kInvalidLink},
        {"create_intr_chan", 1, vxi11::kCreateIntrChan,
         U32(0x7F000001) + U32(1) + U32(2) + U32(3) + U32(0), rpc::AcceptStat::Success,
         vxi11::kNotSupported},
        {"destroy_intr_chan", 1, vxi11::kDestroyIntrChan, "", rpc::AcceptStat::Success,
         vxi11::kNotSupported},
        {"null", 1, vxi11::kNull, "", rpc::AcceptStat::Success, -1},
    };
    for (const Case& c : cases) {
        client->Send(c.procedure, c.args, c.version);
        const rpc::Reply reply = client->Receive();
        EXPECT_TRUE(reply.accepted) << c.name;
        EXPECT_EQ(reply.status, c.status) << c.name;
        if (c.status == rpc::AcceptStat::Success) {
            EXPECT_EQ(ErrorOf(reply.body), c.error) << c.name;
        }
    }
    // Another program on the core channel, and a bad credential.
    RpcClient other(m_server->CoreEndpoint(), vxi11::kAbortProgram);
    other.Send(vxi11::kDeviceAbort, U32(1));
    EXPECT_EQ(other.Receive().status, rpc::AcceptStat::ProgUnavail);
    std::string badCred = rpc::CallMessage(5, vxi11::kCoreProgram, 1, 10, "");
    badCred[27] = 9;  // the credential's body length, past the message's end
    client->SendRaw(rpc::FrameRecord(badCred));
    EXPECT_FALSE(client->Receive().accepted);
    EXPECT_EQ(client->CreateLink("SIM0001").first, 0);

    // A record longer than the server takes ends the connection.
    client->SendRaw(U32(0x7FFFFFFF));
    EXPECT_FALSE(client->ReceiveRecord());
}

TEST_F(Vxi11ServerTest, ThePortmapperGivesTheCorePortOverTcpAndUdp) {
    rpc::XdrWriter getport;
    getport.U32(vxi11::kCoreProgram);
    getport.U32(1);
    getport.U32(vxi11::kIpProtoTcp);
    getport.U32(0);
    const std::string corePort = U32(m_server->CoreEndpoint().port());

    RpcClient tcp(m_portmapper->TcpEndpoint(), vxi11::kPortmapProgram);
    tcp.Send(vxi11::kPmapGetPort, getport.Bytes(), 2);
    EXPECT_EQ(tcp.Receive().body, corePort);
    tcp.Send(vxi11::kPmapDump, "", 2);
    const std::string dump(tcp.Receive().body);
    EXPECT_EQ(dump, U32(1) + getport.Bytes().substr(0, 12) + corePort + U32(1) +
                        U32(vxi11::kPortmapProgram) + U32(2) + U32(vxi11::kIpProtoUdp) +
                        U32(m_portmapper->UdpEndpoint().port()) + U32(0));

    const auto udp = UdpCall(
        m_portmapper->UdpEndpoint(),
        rpc::CallMessage(77, vxi11::kPortmapProgram, 2, vxi11::kPmapGetPort, getport.Bytes()));
    ASSERT_TRUE(udp);
    const auto reply = rpc::DecodeReply(*udp);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->xid, 77u);
    EXPECT_EQ(reply->body, corePort);
}

class Vxi11IdleTest : public Vxi11ServerTest {
protected:
    scpi::ServerOptions Options() const override {
        scpi::ServerOptions options;
        options.limits.idleTimeout = std::chrono::milliseconds(300);
        return options;
    }
};

// A connection closed as idle ends its links, and with them their locks; one whose sequence
// runs stays however quiet it is.
TEST_F(Vxi11IdleTest, AnIdleConnectionEndsItsLinksAndTheirLocks) {
    const auto idle = Connect();
    const auto running = Connect();
    const auto other = Connect();
    const std::int32_t locked = idle->CreateLink("SIM0002").second;
    const std::int32_t sequence = running->CreateLink("SIM0001").second;
    const std::int32_t waiting = other->CreateLink("SIM0002").second;
    ASSERT_EQ(idle->Lock(locked), 0);
    EXPECT_EQ(running->Write(sequence, "LIST:LEV 1,2;DWEL 700 MS;:ATT:MODE LIST;:INIT\n"), 0);
    EXPECT_EQ(other->Write(waiting, "ATT 9\n", kEnd | kWaitLock, 10000), 0);
    EXPECT_FALSE(idle->ReceiveRecord());  // closed by the server
    EXPECT_EQ(other->Ask(waiting, "ATT?"), "9");
    EXPECT_EQ(running->Ask(sequence, "*OPC?"), "1");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), (std::vector<int>{1, 2}));
}

class Vxi11AllowTest : public Vxi11ServerTest {
protected:
    scpi::ServerOptions Options() const override {
        scpi::ServerOptions options;
        options.allowed = {*scpi::ParseAddressRange("10.0.0.0/8")};
        return options;
    }
};

// The raw socket's --allow rules: a client outside the ranges is closed before any call.
TEST_F(Vxi11AllowTest, AClientOutsideTheAllowedRangesIsRefused) {
    const auto client = Connect();
    client->Send(vxi11::kNull, "");
    EXPECT_FALSE(client->ReceiveRecord());
    RpcClient abort(m_server->AbortEndpoint(), vxi11::kAbortProgram);
    abort.Send(vxi11::kNull, "");
    EXPECT_FALSE(abort.ReceiveRecord());
}

// One Asio for every file of the program, whatever a file includes before it. With two, the
// io_context's timer thread was started as one thread class (in the server's files) and joined as
// the other (in a test's, or the CLI's), which took the handle it held for "joined already": the
// thread outlived the io_context and wrote into its freed memory.
TEST(AsioConfiguration, TheThreadClassIsTheSameWhereAsioIsIncludedFirst) {
    EXPECT_STREQ(AsioThreadClassWhereAsioComesFirst(), typeid(asio::detail::thread).name());
}

}  // namespace
