// The adverts follow the attenuators as they come and go: the doors of a server listening
// beyond loopback, over the simulated bench, with the system's registration replaced by one
// that records what it is given, handed in through the doors' options (no daemon is asked).
#include <gtest/gtest.h>

#include <array>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <sstream>

#include "bench_probe.h"
#include "instrument/device_instrument.h"
#include "server/adverts/service_adverts.h"
#include "server/http/http_door.h"
#include "server/http/web_doors.h"
#include "server/listen_address.h"

namespace scpi::adverts {

namespace {

// Filled by RecordedAdverts, read by the tests. It holds one entry per Publish call, each the full
// set announced at that moment, so size() counts the announcements and back() is what is
// advertised now. It lives at namespace scope because the doors own the recorder, and it keeps its
// content from test to test, so a test clears it before counting.
std::vector<std::vector<ServiceAdvert>> g_published;
AdvertScope g_scope;

class RecordedAdverts : public ServiceAdverts {
public:
    void Publish(const std::vector<ServiceAdvert>& adverts) override {
        g_published.push_back(adverts);
    }
};

// Stands in for the function that would reach the system's registration; its signature has to fit
// WebDoorOptions::startAdverts. It leaves the error text untouched and drops the callback, so a
// start through it succeeds and reports nothing later.
std::unique_ptr<ServiceAdverts> StartRecordedAdverts(const AdvertScope& scope, std::string&,
                                                     std::function<void(const std::string&)>) {
    g_scope = scope;
    return std::make_unique<RecordedAdverts>();
}

}  // namespace

}  // namespace scpi::adverts

namespace {

std::vector<std::string> Serials(const std::vector<scpi::adverts::ServiceAdvert>& adverts) {
    std::vector<std::string> serials;
    for (const auto& advert : adverts) {
        serials.push_back(advert.type + ' ' + advert.name.substr(advert.name.rfind(' ') + 1));
    }
    return serials;
}

// Walks the bench through two attenuators, one, none and one again, and expects one new entry in
// g_published for each real change. The io_context is never run here, so the test also requires
// StartWebDoors and DevicesChanged to publish before they return.
TEST(WebDoors, AdvertsFollowTheAttenuators) {
    bench_probe::Reset();
    scpi::adverts::g_published.clear();
    const auto first = bench_probe::AttachAttenuator();
    const auto second = bench_probe::AttachAttenuator();
    asio::io_context io;
    const auto instrument = scpi::MakeDeviceInstrument({}, "1.2.3");
    scpi::ServerOptions server;
    // The unspecified address is what makes the doors listen beyond loopback; it is seen again
    // below as g_scope.any and as "every interface" in the message.
    server.endpoint = {asio::ip::make_address("0.0.0.0"), 5025};
    server.allowed = {*scpi::ParseAddressRange("127.0.0.1")};
    scpi::web::WebDoorOptions options;
    options.startAdverts = scpi::adverts::StartRecordedAdverts;
    // Without the HTTP door each attenuator has a single advert, _scpi-raw._tcp, which keeps the
    // expected lists to one line per device.
    options.http = false;
    options.version = "1.2.3";
    std::ostringstream err;
    // Starts as true so that the check below proves StartWebDoors cleared it, and not merely that
    // it left it alone.
    bool failed = true;
    const auto doors =
        scpi::web::StartWebDoors(io, *instrument, server, 5025, options, err, "test: ", failed);
    ASSERT_TRUE(doors);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(scpi::adverts::g_scope.any);
    EXPECT_EQ(err.str(),
              "mDNS adverts on every interface: _scpi-raw._tcp for each attenuator with a serial "
              "number\n");
    ASSERT_EQ(scpi::adverts::g_published.size(), 1u);
    EXPECT_EQ(Serials(scpi::adverts::g_published.back()),
              (std::vector<std::string>{"_scpi-raw._tcp SIM0001", "_scpi-raw._tcp SIM0002"}));

    bench_probe::Detach(first);
    doors->DevicesChanged();
    ASSERT_EQ(scpi::adverts::g_published.size(), 2u);
    EXPECT_EQ(Serials(scpi::adverts::g_published.back()),
              std::vector<std::string>{"_scpi-raw._tcp SIM0002"});
    // Nothing changed: nothing is announced again.
    doors->DevicesChanged();
    EXPECT_EQ(scpi::adverts::g_published.size(), 2u);

    bench_probe::Detach(second);
    doors->DevicesChanged();
    ASSERT_EQ(scpi::adverts::g_published.size(), 3u);
    // With no attenuator left an empty set is published. That call is what withdraws the last
    // advert; skipping it would leave SIM0002 announced.
    EXPECT_TRUE(scpi::adverts::g_published.back().empty());
    // The attenuator returns with the serial it had, so the set equals neither the empty one
    // before it nor the first one of two, and a fourth announcement is due.
    bench_probe::Reattach(first);
    doors->DevicesChanged();
    ASSERT_EQ(scpi::adverts::g_published.size(), 4u);
    EXPECT_EQ(Serials(scpi::adverts::g_published.back()),
              std::vector<std::string>{"_scpi-raw._tcp SIM0001"});
    bench_probe::Reset();
}

// Default server options keep the doors on loopback. The recorder is handed in all the same, so
// the empty g_published shows that StartWebDoors decided against advertising, and the message says
// why.
TEST(WebDoors, LoopbackDoorsAdvertiseNothing) {
    scpi::adverts::g_published.clear();
    asio::io_context io;
    const auto instrument = scpi::MakeDeviceInstrument({}, "1");
    scpi::web::WebDoorOptions options;
    options.startAdverts = scpi::adverts::StartRecordedAdverts;
    options.http = false;
    std::ostringstream err;
    bool failed = true;
    const auto doors =
        scpi::web::StartWebDoors(io, *instrument, {}, 5025, options, err, "test: ", failed);
    EXPECT_EQ(err.str(), "mDNS adverts: none, the doors listen on loopback only\n");
    EXPECT_TRUE(scpi::adverts::g_published.empty());
}

// A client on the loopback interface that collects what it receives until the door closes.
struct Client {
    explicit Client(asio::io_context& io) : socket(io) {}

    // Keeps one read pending at a time, since all reads share the buffer, and starts the next from
    // the handler. Whatever arrived is appended before the error is looked at. The handler holds a
    // bare this, so a Client must not move, and the io_context must not run once it is gone with a
    // read pending.
    void Receive() {
        socket.async_read_some(asio::buffer(buffer),
                               [this](const asio::error_code& error, std::size_t length) {
                                   received.append(buffer.data(), length);
                                   if (error) {
                                       closedAt = std::chrono::steady_clock::now();
                                       return;
                                   }
                                   Receive();
                               });
    }

    asio::ip::tcp::socket socket;
    std::array<char, 4096> buffer{};
    std::string received;
    // Empty while the connection is open. Any read error sets it, an orderly end of stream and a
    // reset alike.
    std::optional<std::chrono::steady_clock::time_point> closedAt;
};

TEST(HttpDoor, BoundsRequestTimeKeepAliveAndConnections) {
    using namespace std::chrono_literals;
    asio::io_context io;
    const auto instrument = scpi::MakeDeviceInstrument({}, "1");
    scpi::web::HttpDoorOptions options;
    // Port 0 lets the system choose a free port, so the clients ask LocalEndpoint for the real
    // one.
    options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
    options.limits.maxClients = 2;
    options.requestTimeout = 400ms;
    options.limits.idleTimeout = 200ms;
    // Declared ahead of the door, whose log function refers to it, so that it is destroyed after
    // the door.
    std::vector<std::string> log;
    options.log = [&log](const std::string& line) { log.push_back(line); };
    scpi::web::HttpDoor door(io, *instrument, options);

    // One sends half a head and stops; one is answered and then says nothing more.
    Client half(io);
    Client answered(io);
    // Taken before either connection exists, so the times measured from it can't come out shorter
    // than the door's own wait.
    const auto start = std::chrono::steady_clock::now();
    // The blocking connect and write finish without the io_context running: the system completes
    // the handshake for a listening socket and buffers the bytes. The door sees both clients once
    // run_for is called.
    half.socket.connect(door.LocalEndpoint());
    asio::write(half.socket, asio::buffer(std::string_view("GET / HTTP/1.1\r\nHost")));
    answered.socket.connect(door.LocalEndpoint());
    asio::write(answered.socket,
                asio::buffer(std::string_view("GET /nowhere HTTP/1.1\r\nHost: x\r\n\r\n")));
    half.Receive();
    answered.Receive();
    // 100 ms is enough to accept both and still under the shorter limit of 200 ms, so both must be
    // counted as clients.
    io.run_for(100ms);
    ASSERT_EQ(door.Stats().clients, 2u);
    // Waits up to 50 rounds of 100 ms, about five seconds, and stops early once both are closed,
    // so a slow machine delays the test without failing it.
    for (int i = 0; i < 50 && !(half.closedAt && answered.closedAt); ++i) {
        io.run_for(100ms);
    }
    ASSERT_TRUE(half.closedAt && answered.closedAt);
    // A request that times out halfway is closed without any answer, not even an error response.
    EXPECT_EQ(half.received, "");
    EXPECT_EQ(answered.received.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answered.received;
    // Closed by their deadlines, not before (the margins are wide: only the order matters).
    EXPECT_GE(*half.closedAt - start, 350ms);
    EXPECT_GE(*answered.closedAt - start, 150ms);
    EXPECT_EQ(door.Stats().timedOut, 2u);
    EXPECT_EQ(door.Stats().clients, 0u);
    // Closing on a deadline is counted in timedOut but not logged; the eviction below does write a
    // line.
    EXPECT_TRUE(log.empty());

    // Both places taken by clients that say nothing: a newcomer takes the place of the one
    // idle longest, and the others keep theirs.
    Client first(io);
    Client second(io);
    Client newcomer(io);
    first.socket.connect(door.LocalEndpoint());
    first.Receive();
    // The 50 ms pauses give the three connections distinct ages, so that first is clearly the one
    // idle longest when newcomer finds both places taken.
    io.run_for(50ms);
    second.socket.connect(door.LocalEndpoint());
    second.Receive();
    io.run_for(50ms);
    newcomer.socket.connect(door.LocalEndpoint());
    newcomer.Receive();
    for (int i = 0; i < 50 && !first.closedAt; ++i) {
        // The steps are shorter than before because second runs towards its own deadline too: it
        // must be checked soon after the eviction, while it is still open.
        io.run_for(20ms);
    }
    ASSERT_TRUE(first.closedAt);
    EXPECT_FALSE(second.closedAt);
    EXPECT_FALSE(newcomer.closedAt);
    EXPECT_EQ(first.received, "");
    EXPECT_EQ(door.Stats().admission.evicted, 1u);
    EXPECT_EQ(door.Stats().clients, 2u);
    ASSERT_EQ(log.size(), 1u);
    // The client's local endpoint is the door's remote one, so these are the addresses the door
    // logs. first's socket can still be asked, because only its reading has ended. The text stops
    // at the bracket since the idle time after it varies from run to run.
    const std::string expected =
        "http client " + scpi::EndpointText(first.socket.local_endpoint()) +
        " closed: evicted for " + scpi::EndpointText(newcomer.socket.local_endpoint()) +
        ", idle longest (";
    EXPECT_EQ(log[0].substr(0, expected.size()), expected);
}

}  // namespace
