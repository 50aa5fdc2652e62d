// Serve's two hooks: `started` once the raw socket listens and has said so (before the HTTP
// door, whose line follows it), `ready` only once the last door is open too, since whoever is
// told that the server is ready (systemd's READY=1) may go to any door at once.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "instrument/device_instrument.h"
#include "server/serve.h"

namespace {

TEST(Serve, ReadyComesOnceTheLastDoorIsOpen) {
    const auto instrument = scpi::MakeDeviceInstrument({}, "1.2.3");
    scpi::ServerOptions options;
    options.endpoint = {asio::ip::make_address("127.0.0.1"), 0};
    scpi::web::WebDoorOptions web;
    web.httpPort = 0;
    web.adverts = false;
    web.version = "1.2.3";
    std::ostringstream err;
    std::string atStarted;
    std::string atReady;
    int readyCalls = 0;
    const int served = scpi::Serve(
        options, *instrument, err, "test: ", [&] { atStarted = err.str(); }, {}, web,
        [&] {
            atReady = err.str();
            ++readyCalls;
            // Caught by the server's own signal set: the loop stops as soon as it runs.
            std::raise(SIGINT);
        });
    EXPECT_EQ(served, 0) << err.str();
    EXPECT_EQ(readyCalls, 1);
    EXPECT_NE(atStarted.find("listening on 127.0.0.1:"), std::string::npos) << atStarted;
    EXPECT_EQ(atStarted.find("HTTP on"), std::string::npos) << atStarted;
    EXPECT_NE(atReady.find("HTTP on 127.0.0.1:"), std::string::npos) << atReady;
}

}  // namespace
