#include "server/serve.h"

#include <asio/signal_set.hpp>
#include <sstream>

#include "server/device_events/device_events.h"
#include "server/listen_address.h"
#include "server/serve_events.h"

namespace scpi {

std::string ListenProblem(const ServerOptions& options) {
    if (!options.endpoint.address().is_loopback() && options.allowed.empty()) {
        return "listening on " + EndpointText(options.endpoint) +
               " lets other machines in: say which with --allow CIDR (for example --allow "
               "192.168.1.0/24)";
    }
    return {};
}

namespace {

/// The doors' lines as they write them, each handed on whole once flushed: under the journal they
/// become entries as the raw socket's own lines do, where a door knows nothing of events.
class LineSplitter : public std::stringbuf {
public:
    explicit LineSplitter(std::function<void(const std::string& line)> line)
        : m_line(std::move(line)) {}
    ~LineSplitter() override { sync(); }

protected:
    int sync() override {
        std::string text = str();
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos;
             end = text.find('\n', start)) {
            m_line(text.substr(start, end - start));
            start = end + 1;
        }
        str(text.substr(start));
        // Appends go after what is kept, not over it.
        seekoff(0, std::ios_base::end, std::ios_base::out);
        return 0;
    }

private:
    std::function<void(const std::string& line)> m_line;
};

}  // namespace

int Serve(ServerOptions options, Instrument& instrument, std::ostream& err,
          const std::string& errorPrefix, const std::function<void()>& started,
          const std::vector<DoorOpener>& doors, const std::optional<web::WebDoorOptions>& web,
          const std::function<void()>& ready) {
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
    std::unique_ptr<SocketDoor> server;
    try {
        server = std::make_unique<SocketDoor>(io, instrument, options);
    } catch (const asio::system_error& error) {
        err << errorPrefix << "cannot listen on " << EndpointText(options.endpoint) << ": "
            << error.code().message() << " (choose another with --listen)\n";
        return 1;
    }
    std::unique_ptr<web::WebDoors> webDoors;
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
            if (options.stopped) {
                options.stopped();
            }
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
    LineSplitter doorLines([&say, &errorPrefix](const std::string& line) {
        say(line.rfind(errorPrefix, 0) == 0 ? events::Kind::Notice : events::Kind::Door, line);
    });
    std::ostream doorStream(&doorLines);
    for (const DoorOpener& open : doors) {
        auto door = open(io, instrument, options, doorStream);
        doorStream.flush();
        if (!door) {
            opened.clear();
            return 1;
        }
        opened.push_back(std::move(door));
    }
    if (!events) {
        say(events::Kind::Notice,
            errorPrefix +
                "device notifications unavailable: an unplugged attenuator is noticed when a "
                "write to it fails");
    }
    if (started) {
        started();
    }
    if (web) {
        // The VXI-11 resources are given as the VXI-11 door found its portmapper, not as asked.
        web::WebDoorOptions webOptions = *web;
        webOptions.vxi11Port.reset();
        if (web->vxi11Port) {
            for (const auto& door : opened) {
                if (const auto port = door->PortmapperPort()) {
                    webOptions.vxi11Port = port;
                }
            }
        }
        bool failed = false;
        webDoors = web::StartWebDoors(io, instrument, options, server->LocalEndpoint().port(),
                                      webOptions, doorStream, errorPrefix, failed);
        doorStream.flush();
        if (failed) {
            opened.clear();
            server->Stop();
            return 1;
        }
    }

    if (ready) {
        ready();
    }
    io.run();
    webDoors.reset();
    opened.clear();
    server.reset();
    return 0;
}

}  // namespace scpi
