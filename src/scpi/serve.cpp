#include "scpi/serve.h"

#include <asio/signal_set.hpp>

#include "scpi/device_events.h"
#include "scpi/listen_address.h"
#include "scpi/serve_events.h"

namespace scpi {

std::string ListenProblem(const ServerOptions& options) {
    if (!options.endpoint.address().is_loopback() && options.allowed.empty()) {
        return "listening on " + EndpointText(options.endpoint) +
               " lets other machines in: say which with --allow CIDR (for example --allow "
               "192.168.1.0/24)";
    }
    return {};
}

int Serve(ServerOptions options, Instrument& instrument, std::ostream& err,
          const std::string& errorPrefix, const std::function<void()>& started) {
    // Lines on `err`, or the same as events with fields of their own.
    const auto say = [&err, sink = options.events](events::Kind kind, const std::string& line,
                                                   const std::string& address = {}) {
        if (sink == nullptr) {
            err << line << '\n' << std::flush;
            return;
        }
        sink->Emit(ServeEvent(kind, line, address));
    };
    options.log = [say](const std::string& line) { say(events::Kind::Client, line); };
    if (options.events != nullptr) {
        options.events->Emit(ServeEvent(events::Kind::Start, StartText(), {}));
    }
    // The server and the loop's pending handlers own the sessions; both go before the caller's
    // instrument, whose devices the sessions' bindings point into.
    asio::io_context io;
    std::unique_ptr<Server> server;
    try {
        server = std::make_unique<Server>(io, instrument, options);
    } catch (const asio::system_error& error) {
        err << errorPrefix << "cannot listen on " << EndpointText(options.endpoint) << ": "
            << error.code().message() << " (choose another with --listen)\n";
        return 1;
    }
    const auto events =
        StartDeviceEvents(io, [&instrument](DeviceChange change, const std::wstring& name) {
            if (change == DeviceChange::Arrival) {
                instrument.OnDeviceArrived(name);
            } else {
                instrument.OnDeviceRemoved(name);
            }
        });
    if (events && events->AnnouncesArrivals()) {
        instrument.FollowArrivals();
    }

    // Caught before the first line is out: whoever waits for it may stop the server at once.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const asio::error_code& error, int) {
        if (!error) {
            server->Stop();
            io.stop();
        }
    });

    std::string listening = "listening on " + EndpointText(server->LocalEndpoint()) + " for ";
    if (options.allowed.empty()) {
        listening += "loopback clients";
    } else {
        listening += "clients from";
        for (const AddressRange& range : options.allowed) {
            // Piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of concatenations in
            // optimised mingw builds.
            listening += ' ';
            listening += range.network.to_string();
            listening += '/';
            listening += std::to_string(range.prefixLength);
        }
    }
    say(events::Kind::Door, listening, EndpointText(server->LocalEndpoint()));
    if (!events) {
        say(events::Kind::Notice,
            errorPrefix +
                "device notifications unavailable: an unplugged attenuator is noticed when a "
                "write to it fails");
    }
    if (started) {
        started();
    }

    io.run();
    server.reset();
    return 0;
}

}  // namespace scpi
