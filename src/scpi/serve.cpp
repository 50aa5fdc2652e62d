/*
 * Runs the server on one io_context from the listening socket to an ordered teardown. Setup goes
 * in steps: the server, the device events, the signal wait, the extra doors, then the web doors,
 * and a failed server or door returns 1 before the loop starts. Handlers run on the loop and reach
 * these locals by reference, so the locals must outlive it.
 */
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

int Serve(ServerOptions options, Instrument& instrument, std::ostream& err,
          const std::string& errorPrefix, const std::function<void()>& started,
          const std::vector<DoorOpener>& doors, const std::optional<web::WebDoorOptions>& web) {
    options.log = [&err](const std::string& line) { err << line << '\n' << std::flush; };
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
    std::unique_ptr<web::WebDoors> webDoors;
    // webDoors is captured by reference because it is still null here and is filled in, if at all,
    // further down; hence the null check in the handler.
    const auto events = StartDeviceEvents(
        io, [&instrument, &webDoors](DeviceChange change, const std::wstring& name) {
            if (change == DeviceChange::Arrival) {
                instrument.OnDeviceArrived(name);
            } else {
                instrument.OnDeviceRemoved(name);
            }
            if (webDoors) {
                webDoors->DevicesChanged();
            }
        });
    if (events && events->AnnouncesArrivals()) {
        instrument.FollowArrivals();
    }

    std::vector<std::unique_ptr<Door>> opened;
    // Caught before the first line is out: whoever waits for it may stop the server at once.
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // A signal that arrives during setup is held by the set, and this handler runs once io.run()
    // starts. A cancelled wait comes with an error and stops nothing.
    signals.async_wait([&](const asio::error_code& error, int) {
        if (!error) {
            for (const auto& door : opened) {
                door->Stop();
            }
            server->Stop();
            if (webDoors) {
                webDoors->Stop();
            }
            io.stop();
        }
    });

    err << "listening on " << EndpointText(server->LocalEndpoint()) << " for ";
    if (options.allowed.empty()) {
        err << "loopback clients";
    } else {
        err << "clients from";
        for (const AddressRange& range : options.allowed) {
            err << ' ' << range.network.to_string() << '/' << range.prefixLength;
        }
    }
    err << '\n' << std::flush;
    for (const DoorOpener& open : doors) {
        auto door = open(io, instrument, options, err);
        if (!door) {
            opened.clear();
            return 1;
        }
        opened.push_back(std::move(door));
    }
    if (!events) {
        err << errorPrefix
            << "device notifications unavailable: an unplugged attenuator is noticed when a "
               "write to it fails\n";
    }
    if (started) {
        started();
    }
    if (web) {
        bool failed = false;
        // The port comes from the bound socket, so a requested port 0 reaches the web doors as the
        // port the system chose.
        webDoors = web::StartWebDoors(io, instrument, options, server->LocalEndpoint().port(), *web,
                                      err, errorPrefix, failed);
        if (failed) {
            opened.clear();
            server->Stop();
            return 1;
        }
    }

    io.run();
    // Doors go before the server, and io, declared first, is destroyed last, along with handlers
    // that never ran.
    webDoors.reset();
    opened.clear();
    server.reset();
    return 0;
}

}  // namespace scpi
