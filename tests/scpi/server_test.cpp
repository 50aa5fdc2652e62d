// The server in process on the simulated bench, over real loopback sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/steady_timer.hpp>
#include <functional>
#include <string>
#include <vector>

#include "scpi/server_fixture.h"

namespace {

TEST_F(ServerTest, AnswersEachLineOnItsConnection) {
    StartServer();
    auto a = Connect();
    auto b = Connect();
    EXPECT_EQ(Ask(*a, "DEV:SEL \"sim://attenuator-1\";*IDN?"),
              "Dravix,Simulated step attenuator,SIM0001,1.2.3");
    EXPECT_EQ(Ask(*b, "*IDN?\r"), "Dravix,Step attenuator,0,1.2.3");
    EXPECT_EQ(Ask(*a, "ATT 12;ATT?"), "12");
    EXPECT_EQ(Ask(*b, "ATT 12;SYST:ERR?").rfind("-241,", 0), 0U);  // b chose no device
    EXPECT_EQ(bench_probe::LastLevel(m_first), 12);
    EXPECT_EQ(bench_probe::ReportCount(m_second), 0U);
}

TEST_F(ServerTest, AnOverLongLineIsDiscardedAndTheConnectionStays) {
    StartServer();
    auto client = Connect();
    client->Send(std::string(10000, 'A') + "\n");
    EXPECT_EQ(Ask(*client, "SYST:ERR?"),
              "-363,\"Input buffer overrun;line longer than 4096 bytes discarded\"");
    // A line of exactly the limit is taken.
    EXPECT_EQ(Ask(*client, "*OPC?" + std::string(4096 - 5, ' ')), "1");
    EXPECT_FALSE(client->Closed());
}

TEST_F(ServerTest, SurvivesEveryByteValue) {
    StartServer();
    auto client = Connect();
    std::string noise;
    for (int round = 0; round < 64; ++round) {
        for (int byte = 0; byte < 256; ++byte) {
            noise += static_cast<char>((byte * 37 + round * 11) & 0xFF);
        }
    }
    client->Send(noise + "\n*CLS\n");
    EXPECT_EQ(Ask(*client, "*OPC?"), "1");
    EXPECT_EQ(Ask(*client, "SYST:ERR?"), "0,\"No error\"");
}

TEST_F(ServerTest, ClosesAnIdleClient) {
    scpi::ServerOptions options;
    options.limits.idleTimeout = std::chrono::milliseconds(50);
    StartServer(options);
    auto idle = Connect();
    const std::string name = idle->Name();
    RunUntil([&] { return idle->Closed(); });
    EXPECT_EQ(m_server->Stats().idleClosed, 1U);
    EXPECT_EQ(m_server->Stats().clients, 0U);
    EXPECT_EQ(m_log.back(), "client " + name + " closed: idle (no command for 50 ms)");
}

// A client that sends commands but reads none of their answers is no longer read; once its
// responses have gone unread for the idle time it is closed as an overrun.
TEST_F(ServerTest, ClosesAClientWhoseResponsesGoUnread) {
    scpi::ServerOptions options;
    options.limits.idleTimeout = std::chrono::milliseconds(500);
    StartServer(options);
    auto client = Connect(4096);
    const std::string name = client->Name();
    client->PauseReading();
    // Long answers, more than the system's socket buffers take up: 32 attenuators listed 3000
    // times.
    for (int i = 0; i < 30; ++i) {
        bench_probe::AttachAttenuator();
    }
    std::string flood;
    for (int i = 0; i < 3000; ++i) {
        flood += "DEV:LIST?\n";
    }
    client->Send(flood);
    RunUntil([&] { return m_server->Stats().admission.accepted == 1; });
    // The client reads nothing, so it sees no close: the server's count says it.
    RunUntil([&] { return m_server->Stats().clients == 0; });
    EXPECT_EQ(m_server->Stats().idleClosed, 1U);
    ASSERT_FALSE(m_log.empty());
    EXPECT_EQ(m_log.back(),
              "client " + name + " closed: overrun (its responses unread for 500 ms)");
}

// Bytes that make no complete command do not keep a connection: a client that trickles spaces
// is closed as idle while it still trickles.
TEST_F(ServerTest, TricklingIsNoCommand) {
    scpi::ServerOptions options;
    options.limits.idleTimeout = std::chrono::milliseconds(100);
    StartServer(options);
    auto trickler = Connect();
    constexpr int kTrickles = 3000;
    int trickles = 0;
    asio::steady_timer every(m_io);
    std::function<void()> trickle = [&] {
        if (trickler->Closed() || trickles == kTrickles) {
            return;
        }
        trickler->Send(trickles % 2 == 0 ? " " : " \n");
        ++trickles;
        every.expires_after(std::chrono::milliseconds(10));
        every.async_wait([&](const asio::error_code& error) {
            if (!error) {
                trickle();
            }
        });
    };
    trickle();
    RunUntil([&] { return trickler->Closed() || trickles == kTrickles; });
    EXPECT_TRUE(trickler->Closed());
    EXPECT_LT(trickles, kTrickles);
    EXPECT_EQ(m_server->Stats().idleClosed, 1U);
    // A wait that expired while the loop ran its last turn is already queued as a success,
    // which cancel does not change: it must run while `trickle` still lives (it then returns
    // at once), not in TearDown's poll.
    every.cancel();
    RunUntilQuiet();
}

struct EvictionCase {
    const char* name;
    std::string firstSendsLater;  // after the second client's command
    bool firstIsEvicted;
};

void PrintTo(const EvictionCase& c, std::ostream* os) {
    *os << c.name;
}

class EvictionTest : public ServerTest, public ::testing::WithParamInterface<EvictionCase> {};

// At capacity a newcomer takes the slot of the connection that has gone longest without a
// complete command; bytes that are none (blank lines, an unfinished or a discarded line) do not
// count.
TEST_P(EvictionTest, ANewcomerTakesTheSlotOfTheClientIdleLongest) {
    scpi::ServerOptions options;
    options.limits.maxClients = 2;
    StartServer(options);
    auto first = Connect();
    auto second = Connect();
    EXPECT_EQ(Ask(*first, "*OPC?"), "1");
    EXPECT_EQ(Ask(*second, "*OPC?"), "1");
    first->Send(GetParam().firstSendsLater);
    RunUntilQuiet();

    auto newcomer = Connect();
    TestClient& evicted = GetParam().firstIsEvicted ? *first : *second;
    TestClient& kept = GetParam().firstIsEvicted ? *second : *first;
    RunUntil([&] { return evicted.Closed(); });
    EXPECT_EQ(Ask(*newcomer, "*OPC?"), "1");
    EXPECT_EQ(Ask(kept, "*OPC?"), "1");
    EXPECT_EQ(m_server->Stats().admission.evicted, 1U);
    EXPECT_EQ(m_server->Stats().clients, 2U);
    ASSERT_GE(m_log.size(), 2U);
    const std::string closed = m_log[m_log.size() - 2];
    const std::string expected = "client " + evicted.Name() + " closed: evicted for " +
                                 newcomer->Name() + ", idle longest (";
    EXPECT_EQ(closed.substr(0, expected.size()), expected);
    EXPECT_EQ(m_log.back(), "client " + newcomer->Name() + " accepted (2 of 2 connections)");
}

INSTANTIATE_TEST_SUITE_P(Cases, EvictionTest,
                         ::testing::Values(EvictionCase{"NothingMore", "", true},
                                           EvictionCase{"BlankLines", "\n \r\n\t\n", true},
                                           EvictionCase{"AnUnfinishedLine", "*OPC", true},
                                           EvictionCase{"ADiscardedLine",
                                                        std::string(5000, 'x') + "\n", true},
                                           EvictionCase{"ACompleteCommand", "*CLS\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServerTest, LogsEachClientAcceptedAndClosed) {
    scpi::ServerOptions options;
    options.limits.maxClients = 1;
    StartServer(options);
    auto a = Connect();
    const std::string aName = a->Name();
    EXPECT_EQ(Ask(*a, "*OPC?"), "1");
    a.reset();
    RunUntil([&] { return m_server->Stats().clients == 0; });
    auto b = Connect();
    EXPECT_EQ(Ask(*b, "*OPC?"), "1");
    m_server->Stop();
    const std::vector<std::string> expected = {
        "client " + aName + " accepted (1 of 1 connections)",
        "client " + aName + " closed: peer gone",
        "client " + b->Name() + " accepted (1 of 1 connections)",
        "client " + b->Name() + " closed: server stopping",
    };
    EXPECT_EQ(m_log, expected);
}

TEST_F(ServerTest, RefusesClientsOutsideTheAllowedRanges) {
    scpi::ServerOptions options;
    options.allowed.push_back(*scpi::ParseAddressRange("10.0.0.0/8"));
    StartServer(options);
    auto client = Connect();
    RunUntil([&] { return client->Closed(); });
    EXPECT_EQ(m_server->Stats().admission.refusedByAddress, 1U);
    EXPECT_EQ(client->Received(), "");
    EXPECT_EQ(m_log, std::vector<std::string>{"client " + client->Name() +
                                              " refused: outside the allowed ranges"});
}

// Connections are served in turns of a few commands: a bystander's query is answered while
// clients that flood long lines are still at their first one.
TEST_F(ServerTest, ABystanderIsAnsweredBetweenTheTurnsOfFlooders) {
    StartServer();
    constexpr int kFlooders = 4;
    constexpr int kLines = 20;
    constexpr int kQueriesPerLine = 333;  // a line of 2 KiB: two arrive in one read
    std::string line;
    std::string answer;
    for (int i = 0; i < kQueriesPerLine; ++i) {
        line += i == 0 ? "*OPC?" : ";*OPC?";
        answer += i == 0 ? "1" : ";1";
    }
    std::vector<std::unique_ptr<TestClient>> flooders;
    for (int f = 0; f < kFlooders; ++f) {
        flooders.push_back(Connect());
    }
    auto bystander = Connect();
    RunUntil([&] { return m_server->Stats().clients == kFlooders + 1; });

    std::string flood;
    for (int l = 0; l < kLines; ++l) {
        flood += line + "\n";
    }
    for (const auto& flooder : flooders) {
        flooder->Send(flood);
    }
    bystander->Send("*IDN?\n");
    RunUntil([&] { return bystander->HasLine(); });
    EXPECT_EQ(bystander->TakeLine(), "Dravix,Step attenuator,0,1.2.3");
    for (const auto& flooder : flooders) {
        EXPECT_EQ(flooder->Lines(), 0U) << "a flooder's line ran whole before the bystander's turn";
    }

    RunUntil([&] {
        return std::all_of(flooders.begin(), flooders.end(),
                           [](const auto& flooder) { return flooder->Lines() == kLines; });
    });
    for (const auto& flooder : flooders) {
        for (int l = 0; l < kLines; ++l) {
            EXPECT_EQ(flooder->TakeLine(), answer);
        }
    }
}

// Another program cannot bind the port the server listens on and take its clients (on Windows,
// SO_REUSEADDR would let it).
TEST_F(ServerTest, ItsPortCannotBeTakenByAnotherListener) {
    StartServer();
    asio::ip::tcp::acceptor rival(m_io);
    rival.open(asio::ip::tcp::v4());
    rival.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    asio::error_code error;
    rival.bind(m_server->LocalEndpoint(), error);
    EXPECT_TRUE(error) << "a second listener bound the server's port";
}

TEST_F(ServerTest, AClientThatDoesNotReadIsNoLongerReadAndLosesNothing) {
    StartServer();
    auto client = Connect(4096);
    client->PauseReading();
    // Each short query asks for a long answer: far more than the sockets' buffers hold.
    constexpr int kQueries = 50000;
    std::string flood;
    for (int i = 0; i < kQueries; ++i) {
        flood += "DEV:LIST?\n";
    }
    const std::string answer =
        "0,\"sim://attenuator-1\",\"SIM0001\",\"Simulated step attenuator\","
        "1,\"sim://attenuator-2\",\"SIM0002\",\"Simulated step attenuator\"";
    client->Send(flood);
    RunUntilQuiet();
    const std::size_t bound = scpi::kOutputHighWater + 4096 + 2 * 4096;
    EXPECT_LE(m_server->Stats().peakClientBytes, bound);

    client->ResumeReading();
    int answers = 0;
    RunUntil([&] {
        while (const auto line = client->TakeLine()) {
            EXPECT_EQ(*line, answer);
            ++answers;
        }
        return answers == kQueries || client->Closed();
    });
    EXPECT_EQ(answers, kQueries);
    EXPECT_LE(m_server->Stats().peakClientBytes, bound);
}

TEST_F(ServerTest, ClosesTheDeviceWhenItIsUnpluggedAndWhenNoClientHasItChosen) {
    StartServer();
    auto client = Connect();
    EXPECT_EQ(Ask(*client, "DEV:SEL \"sim://attenuator-2\";ATT 3;*OPC?"), "1");
    EXPECT_EQ(m_instrument->OpenCount(), 1U);
    bench_probe::Detach(m_second);
    EXPECT_EQ(m_instrument->OpenCount(), 0U);
    EXPECT_EQ(Ask(*client, "ATT 4;SYST:ERR?").rfind("-241,", 0), 0U);

    bench_probe::Reattach(m_second);
    EXPECT_EQ(Ask(*client, "ATT 4;SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(m_instrument->OpenCount(), 1U);
    client.reset();
    RunUntil([&] { return m_server->Stats().clients == 0; });
    EXPECT_EQ(m_instrument->OpenCount(), 0U);
    EXPECT_EQ(bench_probe::LiveHandles(), 0U);
}

// A write that a stalled attenuator holds for 2 s holds up only the connection that made it:
// another connection, on the other attenuator, is answered and writes meanwhile; the stalled
// one's answers come once the write has ended, in order, and see its result. The margins are
// wide: what is asserted is which came first.
TEST_F(ServerTest, AStalledAttenuatorHoldsUpOnlyTheConnectionWritingToIt) {
    StartServer();
    auto stalled = Connect();
    auto other = Connect();
    EXPECT_EQ(Ask(*stalled, "DEV:SEL \"sim://attenuator-1\";*OPC?"), "1");
    EXPECT_EQ(Ask(*other, "DEV:SEL \"sim://attenuator-2\";*OPC?"), "1");
    bench_probe::StallWrites(m_first, 2000);

    using Clock = std::chrono::steady_clock;
    const Clock::time_point sent = Clock::now();
    stalled->Send("ATT 5;*OPC?;ATT?\n*IDN?;SYST:ERR?\n");
    RunUntil([&] { return bench_probe::WritesBegun(m_first) > 0; });
    for (int level = 1; level <= 5; ++level) {
        EXPECT_EQ(Ask(*other, "*IDN?"), "Dravix,Simulated step attenuator,SIM0002,1.2.3");
        EXPECT_EQ(Ask(*other, "ATT " + std::to_string(level) + ";*OPC?;ATT?"),
                  "1;" + std::to_string(level));
    }
    const Clock::time_point otherDone = Clock::now();
    EXPECT_EQ(stalled->Lines(), 0U);
    EXPECT_EQ(bench_probe::LastLevel(m_first), std::nullopt);
    EXPECT_EQ(bench_probe::LastLevel(m_second), 5);

    RunUntil([&] { return stalled->Lines() == 2 || stalled->Closed(); });
    EXPECT_GE(Clock::now() - sent, std::chrono::milliseconds(2000));
    EXPECT_LT(otherDone - sent, std::chrono::milliseconds(1500));
    EXPECT_EQ(stalled->TakeLine(), "1;5");
    EXPECT_EQ(stalled->TakeLine(), "Dravix,Simulated step attenuator,SIM0001,1.2.3;0,\"No error\"");
    EXPECT_EQ(bench_probe::LastLevel(m_first), 5);
}

// Unplugged while a stalled write is under way and another connection's write waits behind it:
// the device is closed writer first, the write under way ends failed and the queued one is
// cancelled, and each connection hears what became of its own write, in order; nothing stays
// open, and the device is used again once it is back.
TEST_F(ServerTest, UnpluggingAStalledDeviceLosesNoWritesCompletion) {
    StartServer();
    auto first = Connect();
    auto second = Connect();
    EXPECT_EQ(Ask(*first, "DEV:SEL \"sim://attenuator-1\";*OPC?"), "1");
    EXPECT_EQ(Ask(*second, "DEV:SEL \"sim://attenuator-1\";*OPC?"), "1");
    bench_probe::StallWrites(m_first, 1500);
    const std::size_t commands = m_server->Stats().commands;

    first->Send("ATT 5;SYST:ERR?;ATT?\n");
    RunUntil([&] { return bench_probe::WritesBegun(m_first) > 0; });
    second->Send("ATT 6;SYST:ERR?\n");
    // Each connection's write has been posted once its first command has been counted.
    RunUntil([&] { return m_server->Stats().commands >= commands + 2; });
    EXPECT_EQ(first->Lines() + second->Lines(), 0U);

    bench_probe::Detach(m_first);
    EXPECT_EQ(m_instrument->OpenCount(), 0U);
    EXPECT_EQ(bench_probe::LiveHandles(), 0U);
    RunUntil([&] { return (first->HasLine() && second->HasLine()) || first->Closed(); });
    EXPECT_EQ(first->TakeLine(),
              "-240,\"Hardware error;writing to sim://attenuator-1 failed\";9.91E37");
    EXPECT_EQ(second->TakeLine(), "-240,\"Hardware error;sim://attenuator-1 was unplugged\"");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), std::vector<int>{-1});

    bench_probe::StallWrites(m_first, 0);
    bench_probe::Reattach(m_first);
    EXPECT_EQ(Ask(*second, "ATT 7;ATT?;SYST:ERR?"), "7;0,\"No error\"");
}

// A connection closed while its write is held (here for want of commands): the loop does not
// wait for the write, and the device, which no connection has chosen any more, is closed once
// the write has ended.
TEST_F(ServerTest, AConnectionClosedDuringAStalledWriteLeavesTheDeviceClosedAfterIt) {
    scpi::ServerOptions options;
    options.limits.idleTimeout = std::chrono::milliseconds(300);
    StartServer(options);
    auto client = Connect();
    client->Send("DEV:SEL \"sim://attenuator-1\"\n");
    RunUntil([&] { return m_server->Stats().commands == 1; });
    bench_probe::StallWrites(m_first, 1500);
    client->Send("ATT 5;*OPC?\n");
    RunUntil([&] { return bench_probe::WritesBegun(m_first) > 0; });
    RunUntil([&] { return m_server->Stats().clients == 0; });
    EXPECT_EQ(m_server->Stats().idleClosed, 1U);
    EXPECT_EQ(bench_probe::LastLevel(m_first), std::nullopt);  // the loop went on meanwhile
    EXPECT_EQ(m_instrument->OpenCount(), 1U);
    RunUntil([&] { return m_instrument->OpenCount() == 0; });
    EXPECT_EQ(bench_probe::LastLevel(m_first), 5);
    EXPECT_EQ(bench_probe::LiveHandles(), 0U);
}

}  // namespace
