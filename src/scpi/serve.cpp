#include "scpi/serve.h"

#include <asio/signal_set.hpp>

#include "scpi/device_events.h"
#include "scpi/listen_address.h"

namespace scpi {

std::string ListenProblem(const ServerOptions& options) {
    if (!options.endpoint.address().is_loopback() && options.allowed.empty()) {
        return "listening on " + EndpointText(options.endpoint) +
               " lets other machines in: say which with --allow CIDR (for example --allow "
               "192.168.1.0/24)";
    }
    return {};
}

int Serve(ServerOptions options, Instrument& instrument, std::ostream& out, std::ostream& err) {
    // The server and the loop's pending handlers own the sessions; both go before the caller's
    // instrument, whose devices the sessions' bindings point into.
    asio::io_context io;
    std::unique_ptr<Server> server;
    try {
        server = std::make_unique<Server>(io, instrument, options);
    } catch (const asio::system_error& error) {
        err << "cannot listen on " << EndpointText(options.endpoint) << ": "
            << error.code().message() << '\n';
        return 1;
    }
    const auto events = StartDeviceEvents(
        io, [&instrument](const std::wstring& name) { instrument.OnDeviceRemoved(name); });

    out << "listening on " << EndpointText(server->LocalEndpoint()) << " for ";
    if (options.allowed.empty()) {
        out << "loopback clients";
    } else {
        out << "clients from";
        for (const AddressRange& range : options.allowed) {
            out << ' ' << range.network.to_string() << '/' << range.prefixLength;
        }
    }
    out << '\n' << std::flush;
    if (!events) {
        err << "device notifications unavailable: an unplugged attenuator is noticed when a "
               "write to it fails\n";
    }

    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code& error, int) {
        if (!error) {
            server->Stop();
            io.stop();
        }
    });
    io.run();
    server.reset();
    return 0;
}

}  // namespace scpi
