// Many clients at once, each pipelining its commands: every valid level reaches its device
// exactly once and in the client's order, no client is refused, and the memory each connection
// holds stays bounded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scpi/server_fixture.h"

namespace {

constexpr int kClients = 50;
constexpr int kCommands = 1000;

// Command i of a client: mostly valid levels, every seventh one out of range.
std::string CommandOf(int client, int i) {
    if (i % 7 == 6) {
        return "ATT " + std::to_string(31 + (i % 5));
    }
    return "ATT " + std::to_string((client + i) % 31);
}

class LoadTest : public ServerTest {};

TEST_F(LoadTest, FiftyClientsOfAThousandCommandsEach) {
    std::vector<bench_probe::DeviceId> devices;
    for (int c = 0; c < kClients; ++c) {
        devices.push_back(bench_probe::AttachAttenuator());
    }
    StartServer();

    std::vector<std::unique_ptr<TestClient>> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.push_back(Connect());
        const std::string path = bench_probe::PathOf(devices[c]);
        std::string script = "DEV:SEL \"" + path + "\"\n";
        for (int i = 0; i < kCommands; ++i) {
            script += CommandOf(c, i) + "\n";
        }
        script += "*OPC?;SYST:ERR?\n";
        clients.back()->Send(script);
    }
    RunUntil([&] {
        for (const auto& client : clients) {
            if (!client->HasLine() && !client->Closed()) {
                return false;
            }
        }
        return true;
    });

    EXPECT_EQ(m_server->Stats().admission.evicted + m_server->Stats().admission.refusedByAddress,
              0U);
    EXPECT_EQ(m_server->Stats().admission.accepted, static_cast<std::size_t>(kClients));
    for (int c = 0; c < kClients; ++c) {
        EXPECT_EQ(clients[c]->TakeLine(), "1;-222,\"Data out of range\"") << "client " << c;
        std::vector<int> expected;
        for (int i = 0; i < kCommands; ++i) {
            if (i % 7 != 6) {
                expected.push_back((c + i) % 31);
            }
        }
        EXPECT_EQ(bench_probe::DeliveredLevels(devices[c]), expected) << "client " << c;
    }
    EXPECT_LE(m_server->Stats().peakClientBytes, scpi::kOutputHighWater + 3 * 4096);
    EXPECT_EQ(m_instrument->OpenCount(), static_cast<std::size_t>(kClients));
}

}  // namespace
