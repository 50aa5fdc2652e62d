// Every TCP door of the server under the one admission rule, as a hostile client on loopback
// would try it: the door's cap taken by clients that say nothing (or trickle a request that
// never ends), then a legitimate client must still be answered; and a client that connects and
// says nothing is closed at the door's idle limit. One loop on the test's thread, every wait
// bounded.
#include <gtest/gtest.h>

#include <array>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "instrument/device_instrument.h"
#include "rpc/record_marking.h"
#include "rpc/rpc_message.h"
#include "rpc/xdr.h"
#include "server/http/http_door.h"
#include "server/socket/socket_door.h"
#include "server/vxi11/core_server.h"
#include "server/vxi11/portmapper.h"
#include "server/vxi11/vxi11_protocol.h"

namespace door_admission {

using namespace std::chrono_literals;

enum class Kind { Socket, Vxi11Core, Portmapper, Http };

// One door open on loopback at a port the system chose.
struct OpenDoor {
    std::unique_ptr<scpi::SocketDoor> socket;
    std::unique_ptr<vxi11::CoreServer> core;
    std::unique_ptr<vxi11::Portmapper> portmapper;
    std::unique_ptr<scpi::web::HttpDoor> http;
    asio::ip::tcp::endpoint at;
    std::size_t cap = 0;
};

// The door's limits and its clients: `allowed` empty lets loopback in; `log` gets its lines.
struct DoorRules {
    std::chrono::milliseconds idle = std::chrono::minutes(5);
    std::vector<scpi::AddressRange> allowed;
    std::function<void(const std::string&)> log;
};

OpenDoor Open(Kind kind, asio::io_context& io, scpi::Instrument& instrument,
              const DoorRules& rules) {
    const auto idle = rules.idle;
    const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");
    OpenDoor door;
    switch (kind) {
        case Kind::Socket:
        case Kind::Vxi11Core: {
            scpi::ServerOptions options;
            options.endpoint = {loopback, 0};
            options.limits.idleTimeout = idle;
            options.allowed = rules.allowed;
            options.log = rules.log;
            door.cap = options.limits.maxClients;
            if (kind == Kind::Socket) {
                door.socket = std::make_unique<scpi::SocketDoor>(io, instrument, options);
                door.at = door.socket->LocalEndpoint();
            } else {
                door.core = std::make_unique<vxi11::CoreServer>(io, instrument, options);
                door.at = door.core->CoreEndpoint();
            }
            break;
        }
        case Kind::Portmapper: {
            scpi::DoorLimits limits = vxi11::kPortmapperLimits;
            limits.idleTimeout = idle;
            door.cap = limits.maxClients;
            door.portmapper = std::make_unique<vxi11::Portmapper>(
                io, loopback, 0, rules.allowed,
                std::vector<vxi11::Mapping>{
                    {vxi11::kCoreProgram, vxi11::kVersion, vxi11::kIpProtoTcp, 1024}},
                vxi11::PortmapperSockets{}, limits, rules.log);
            door.at = door.portmapper->TcpEndpoint();
            break;
        }
        case Kind::Http: {
            scpi::web::HttpDoorOptions options;
            options.endpoint = {loopback, 0};
            options.requestTimeout = idle;
            options.allowed = rules.allowed;
            options.log = rules.log;
            door.cap = options.limits.maxClients;
            door.http = std::make_unique<scpi::web::HttpDoor>(io, instrument, options);
            door.at = door.http->LocalEndpoint();
            break;
        }
    }
    return door;
}

std::string RpcCall(std::uint32_t program, std::uint32_t version, std::uint32_t procedure,
                    const std::string& args) {
    return rpc::FrameRecord(rpc::CallMessage(7, program, version, procedure, args));
}

// What a legitimate client of the door asks.
std::string Request(Kind kind) {
    switch (kind) {
        case Kind::Socket:
            return "*OPC?\n";
        case Kind::Vxi11Core:
            return RpcCall(vxi11::kCoreProgram, vxi11::kVersion, vxi11::kNull, "");
        case Kind::Portmapper: {
            rpc::XdrWriter args;
            args.U32(vxi11::kCoreProgram);
            args.U32(vxi11::kVersion);
            args.U32(vxi11::kIpProtoTcp);
            args.U32(0);
            return RpcCall(vxi11::kPortmapProgram, vxi11::kPortmapVersion, vxi11::kPmapGetPort,
                           args.Take());
        }
        case Kind::Http:
            return "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    }
    return {};
}

// Whether `received` holds the whole answer to Request(kind).
bool Answered(Kind kind, const std::string& received) {
    switch (kind) {
        case Kind::Socket:
            return received == "1\n";
        case Kind::Vxi11Core:
        case Kind::Portmapper: {
            if (received.size() < 4) {
                return false;
            }
            const auto length =
                (static_cast<std::uint32_t>(static_cast<unsigned char>(received[0]) & 0x7F) << 24) |
                (static_cast<std::uint32_t>(static_cast<unsigned char>(received[1])) << 16) |
                (static_cast<std::uint32_t>(static_cast<unsigned char>(received[2])) << 8) |
                static_cast<std::uint32_t>(static_cast<unsigned char>(received[3]));
            if (received.size() < 4 + length) {
                return false;
            }
            const auto reply = rpc::DecodeReply(std::string_view(received).substr(4, length));
            if (!reply || !reply->accepted || reply->status != rpc::AcceptStat::Success) {
                return false;
            }
            if (kind == Kind::Vxi11Core) {
                return true;
            }
            rpc::XdrReader results(reply->body);
            std::uint32_t port = 0;
            return results.U32(port) && port == 1024;
        }
        case Kind::Http:
            return received.rfind("HTTP/1.1 200 OK\r\n", 0) == 0 &&
                   received.find("</html>") != std::string::npos;
    }
    return false;
}

// A prefix of a request that never ends: what a slow client sends a byte at a time.
std::string Unfinished(Kind kind) {
    const std::string request = Request(kind);
    return request.substr(0, request.size() - 2);
}

// A loopback client: connects, sends what it is given, collects what comes back until the
// door closes the connection.
class Client {
public:
    explicit Client(asio::io_context& io) : m_socket(io), m_trickle(io) {}

    void Connect(const asio::ip::tcp::endpoint& at) {
        m_socket.async_connect(at, [this](const asio::error_code& error) {
            if (error) {
                closed = true;
                return;
            }
            connected = true;
            Receive();
            if (!m_pending.empty()) {
                Send(std::exchange(m_pending, {}));
            }
        });
    }

    void Send(const std::string& bytes) {
        if (!connected) {
            m_pending += bytes;
            return;
        }
        auto held = std::make_shared<std::string>(bytes);
        asio::async_write(m_socket, asio::buffer(*held),
                          [held](const asio::error_code&, std::size_t) {});
    }

    // Sends `bytes` one every `every`, as a slowloris client keeps a connection busy.
    void Trickle(std::string bytes, std::chrono::milliseconds every) {
        m_trickled = std::move(bytes);
        m_every = every;
        TrickleNext();
    }

    /// Ends the client's operations; its handlers have run once the loop has run a moment.
    void Close() {
        asio::error_code ignored;
        m_socket.close(ignored);
        m_trickle.cancel();
    }

    bool connected = false;
    bool closed = false;
    std::string received;

private:
    void Receive() {
        m_socket.async_read_some(asio::buffer(m_buffer),
                                 [this](const asio::error_code& error, std::size_t length) {
                                     received.append(m_buffer.data(), length);
                                     if (error) {
                                         closed = true;
                                         m_trickle.cancel();
                                         return;
                                     }
                                     Receive();
                                 });
    }

    void TrickleNext() {
        if (closed || m_sent >= m_trickled.size()) {
            return;
        }
        if (connected) {
            Send(m_trickled.substr(m_sent++, 1));
        }
        m_trickle.expires_after(m_every);
        m_trickle.async_wait([this](const asio::error_code& error) {
            if (!error) {
                TrickleNext();
            }
        });
    }

    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_trickle;
    std::array<char, 4096> m_buffer{};
    std::string m_pending;
    std::string m_trickled;
    std::size_t m_sent = 0;
    std::chrono::milliseconds m_every{0};
};

// Runs the loop until `done` or `limit` has passed.
bool RunUntil(asio::io_context& io, std::chrono::milliseconds limit,
              const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        io.run_for(10ms);
    }
    return done();
}

struct DoorCase {
    const char* name;
    Kind kind;
    /// The clients that fill the door trickle an unfinished request instead of saying nothing.
    bool slow;
};

void PrintTo(const DoorCase& c, std::ostream* out) {
    *out << c.name;
}

class DoorAdmissionTest : public ::testing::TestWithParam<DoorCase> {
protected:
    void TearDown() override {
        if (m_door.socket) {
            m_door.socket->Stop();
        }
        if (m_door.core) {
            m_door.core->Stop();
        }
        if (m_door.portmapper) {
            m_door.portmapper->Stop();
        }
        if (m_door.http) {
            m_door.http->Stop();
        }
        for (const auto& client : m_clients) {
            client->Close();
        }
        // The aborted handlers run while their clients are still there.
        m_io.restart();
        m_io.run_for(100ms);
        m_clients.clear();
    }

    Client& NewClient() {
        m_clients.push_back(std::make_unique<Client>(m_io));
        m_clients.back()->Connect(m_door.at);
        return *m_clients.back();
    }

    // Declared before the loop and the door, so that it outlives the sessions they own.
    std::unique_ptr<scpi::Instrument> m_instrument = scpi::MakeDeviceInstrument({}, "1.2.3");
    asio::io_context m_io;
    OpenDoor m_door;
    std::vector<std::unique_ptr<Client>> m_clients;
};

// However many clients take the door's places without asking anything, the next one that asks
// is let in and answered: the newcomer takes the place of the connection idle longest.
TEST_P(DoorAdmissionTest, AFullDoorStillAnswersALegitimateClient) {
    const DoorCase& c = GetParam();
    // Idle limits far beyond the test: the fillers stay until the admission closes them.
    m_door = Open(c.kind, m_io, *m_instrument, {});
    for (std::size_t i = 0; i < m_door.cap; ++i) {
        Client& filler = NewClient();
        if (c.slow) {
            filler.Trickle(Unfinished(c.kind), 50ms);
        }
    }
    ASSERT_TRUE(RunUntil(m_io, 5s, [&] {
        for (const auto& filler : m_clients) {
            if (!filler->connected) {
                return false;
            }
        }
        return true;
    }));
    // Long enough for the door to have taken every filler in.
    m_io.run_for(200ms);

    Client& legitimate = NewClient();
    legitimate.Send(Request(c.kind));
    EXPECT_TRUE(RunUntil(m_io, 1000ms, [&] { return Answered(c.kind, legitimate.received); }))
        << "received: " << legitimate.received;
    EXPECT_FALSE(legitimate.closed);
    std::size_t closed = 0;
    for (const auto& filler : m_clients) {
        closed += filler->closed ? 1 : 0;
    }
    EXPECT_EQ(closed, 1u) << "one filler gives up its place";
}

// A client that connects and says nothing is closed at the door's idle limit, having been
// answered nothing.
TEST_P(DoorAdmissionTest, ASilentClientIsClosedAtTheIdleLimit) {
    const DoorCase& c = GetParam();
    m_door = Open(c.kind, m_io, *m_instrument, {300ms, {}, {}});
    Client& silent = NewClient();
    if (c.slow) {
        silent.Trickle(Unfinished(c.kind), 50ms);
    }
    ASSERT_TRUE(RunUntil(m_io, 5s, [&] { return silent.connected; }));
    EXPECT_TRUE(RunUntil(m_io, 5s, [&] { return silent.closed; }));
    EXPECT_EQ(silent.received, "");
}

// The --allow ranges, as the one accept loop checks them: a client outside is closed before it
// is answered anything, and the door says so in one line.
TEST_P(DoorAdmissionTest, AClientOutsideTheAllowedRangesIsRefused) {
    const DoorCase& c = GetParam();
    std::vector<std::string> log;
    m_door = Open(c.kind, m_io, *m_instrument,
                  {std::chrono::minutes(5),
                   {*scpi::ParseAddressRange("10.0.0.0/8")},
                   [&log](const std::string& line) { log.push_back(line); }});
    Client& outsider = NewClient();
    if (c.slow) {
        outsider.Trickle(Request(c.kind), 50ms);
    } else {
        outsider.Send(Request(c.kind));
    }
    EXPECT_TRUE(RunUntil(m_io, 5s, [&] { return outsider.closed; }));
    EXPECT_EQ(outsider.received, "");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find(" refused: outside the allowed ranges"), std::string::npos) << log[0];
}

INSTANTIATE_TEST_SUITE_P(Doors, DoorAdmissionTest,
                         ::testing::Values(DoorCase{"Socket", Kind::Socket, false},
                                           DoorCase{"SocketSlow", Kind::Socket, true},
                                           DoorCase{"Vxi11Core", Kind::Vxi11Core, false},
                                           DoorCase{"Vxi11CoreSlow", Kind::Vxi11Core, true},
                                           DoorCase{"Portmapper", Kind::Portmapper, false},
                                           DoorCase{"PortmapperSlow", Kind::Portmapper, true},
                                           DoorCase{"Http", Kind::Http, false},
                                           DoorCase{"HttpSlowloris", Kind::Http, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace door_admission
