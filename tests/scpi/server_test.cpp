// The server in process on the simulated bench, over real loopback sockets.
#include <gtest/gtest.h>

#include <string>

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
    options.idleTimeout = std::chrono::milliseconds(50);
    StartServer(options);
    auto idle = Connect();
    RunUntil([&] { return idle->Closed(); });
    EXPECT_EQ(m_server->Stats().idleClosed, 1U);
    EXPECT_EQ(m_server->Stats().clients, 0U);
}

TEST_F(ServerTest, RefusesClientsBeyondItsCapacity) {
    scpi::ServerOptions options;
    options.maxClients = 2;
    StartServer(options);
    auto a = Connect();
    auto b = Connect();
    EXPECT_EQ(Ask(*a, "*OPC?"), "1");
    EXPECT_EQ(Ask(*b, "*OPC?"), "1");
    auto c = Connect();
    RunUntil([&] { return c->Closed(); });
    EXPECT_EQ(m_server->Stats().refusedAtCapacity, 1U);
    EXPECT_EQ(Ask(*a, "*OPC?"), "1");

    a.reset();  // its place is free again once the server sees it go
    RunUntil([&] { return m_server->Stats().clients == 1; });
    auto d = Connect();
    EXPECT_EQ(Ask(*d, "*OPC?"), "1");
}

TEST_F(ServerTest, RefusesClientsOutsideTheAllowedRanges) {
    scpi::ServerOptions options;
    options.allowed.push_back(*scpi::ParseAddressRange("10.0.0.0/8"));
    StartServer(options);
    auto client = Connect();
    RunUntil([&] { return client->Closed(); });
    EXPECT_EQ(m_server->Stats().refusedByAddress, 1U);
    EXPECT_EQ(client->Received(), "");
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

}  // namespace
