/*
 * Opens the HTTP door and the DNS-SD adverts beside the raw socket and says on `err` how each
 * went. StartWebDoors fills one OpenDoors object in a fixed order: HTTP is bound first, because
 * the adverts carry the port it really got, then the registration starts and DevicesChanged
 * publishes the first set. Later calls of DevicesChanged rebuild the set from the instrument and
 * publish it when it differs from the last one. A null result comes only with `failed` set;
 * otherwise the object returned may hold both doors, one or neither.
 */
#include "server/http/web_doors.h"

#include <asio/connect.hpp>
#include <asio/ip/host_name.hpp>
#include <asio/post.hpp>

#include "server/adverts/service_adverts.h"
#include "server/http/http_door.h"
#include "server/listen_address.h"

namespace scpi::web {

namespace {

std::string ClientsText(const ServerOptions& server) {
    if (server.allowed.empty()) {
        return "loopback clients";
    }
    std::string text = "clients from";
    for (const AddressRange& range : server.allowed) {
        text += ' ' + range.network.to_string() + '/' + std::to_string(range.prefixLength);
    }
    return text;
}

// Reads the same AdvertDoors the adverts are built from, so it must run after the HTTP port is
// filled in, or the two HTTP types are missing from the line.
std::string TypesText(const adverts::AdvertDoors& doors) {
    std::string text = "_scpi-raw._tcp";
    if (doors.vxi11) {
        text += ", _vxi-11._tcp";
    }
    if (doors.http) {
        text += ", _lxi._tcp, _http._tcp";
    }
    return text;
}

class OpenDoors : public WebDoors {
public:
    // Keeps a reference to `instrument`, which must outlive this object: DevicesChanged reads it
    // anew while there is a registration.
    OpenDoors(const Instrument& instrument, std::string version)
        : m_instrument(instrument), m_version(std::move(version)) {}

    void DevicesChanged() override {
        if (!m_adverts) {
            return;
        }
        auto adverts = adverts::AdvertsFor(m_advertDoors, m_version, m_instrument.Overview());
        // m_published starts empty, so a first set without adverts is not published either.
        if (adverts != m_published) {
            m_adverts->Publish(adverts);
            m_published = std::move(adverts);
        }
    }

    void Stop() override {
        if (m_http) {
            m_http->Stop();
        }
    }

    const Instrument& m_instrument;
    std::string m_version;
    std::unique_ptr<HttpDoor> m_http;
    std::unique_ptr<adverts::ServiceAdverts> m_adverts;
    adverts::AdvertDoors m_advertDoors;
    std::vector<adverts::ServiceAdvert> m_published;
};

}  // namespace

std::unique_ptr<WebDoors> StartWebDoors(asio::io_context& io, const Instrument& instrument,
                                        const ServerOptions& server, unsigned short scpiPort,
                                        const WebDoorOptions& options, std::ostream& err,
                                        const std::string& errorPrefix, bool& failed) {
    failed = false;
    auto doors = std::make_unique<OpenDoors>(instrument, options.version);
    const asio::ip::address address = server.endpoint.address();
    std::string hostName;
    {
        // The error_code overload keeps a failed lookup from throwing; the address text then
        // stands in for the name.
        asio::error_code error;
        hostName = asio::ip::host_name(error);
        if (error || hostName.empty()) {
            hostName = address.to_string();
        }
    }
    OpenDoors& d = *doors;
    std::optional<unsigned short> vxi11;
    if (options.vxi11Port) {
        vxi11 = options.vxi11Port;
    }
    d.m_advertDoors.scpi = scpiPort;
    d.m_advertDoors.vxi11 = vxi11;

    if (options.http) {
        HttpDoorOptions http;
        http.allowed = server.allowed;
        http.hostName = hostName;
        http.version = options.version;
        http.doors.scpi = scpiPort;
        http.doors.vxi11 = vxi11;
        http.log = server.log;
        const unsigned short first = options.httpPort.value_or(kHttpPort);
        std::string fellBack;
        if (options.httpSocket >= 0) {
            http.endpoint = options.httpAt;
            http.handedSocket = options.httpSocket;
            // A socket handed over has no second choice: when it fails the whole start fails, and
            // the ports below are not tried.
            try {
                d.m_http = std::make_unique<HttpDoor>(io, instrument, http);
            } catch (const asio::system_error& error) {
                err << errorPrefix << "cannot serve HTTP on the socket handed over ("
                    << EndpointText(http.endpoint) << "): " << error.code().message() << '\n';
                failed = true;
                return nullptr;
            }
        }
        // With no port asked for this tries 80, then 8080. With one asked for, the first pass
        // either opens it or returns, so 8080 is never reached. A door already open on a handed
        // socket ends the loop at once.
        for (const unsigned short port : {first, kHttpFallbackPort}) {
            if (d.m_http) {
                break;
            }
            http.endpoint = asio::ip::tcp::endpoint(address, port);
            try {
                d.m_http = std::make_unique<HttpDoor>(io, instrument, http);
                break;
            } catch (const asio::system_error& error) {
                if (options.httpPort) {
                    err << errorPrefix << "cannot listen for HTTP on "
                        << EndpointText(http.endpoint) << ": " << error.code().message()
                        << " (choose another with --http-port, or --no-http)\n";
                    failed = true;
                    return nullptr;
                }
                // Both default ports failed. `failed` stays false and m_http stays null, so the
                // adverts can still start, without the HTTP types.
                if (port == kHttpFallbackPort) {
                    err << "HTTP: none, ports " << kHttpPort << " and " << kHttpFallbackPort
                        << " cannot be bound (" << fellBack << "; " << error.code().message()
                        << "): choose one with --http-port\n";
                } else {
                    fellBack = "port " + std::to_string(port) + ": " + error.code().message();
                }
            }
        }
        if (d.m_http) {
            err << "HTTP on " << EndpointText(d.m_http->LocalEndpoint()) << " for "
                << ClientsText(server);
            // `fellBack` is set only when port 80 was tried and failed, so the line on 8080 ends
            // with the reason, as in "(port 80: ...)".
            if (!fellBack.empty() && d.m_http->LocalEndpoint().port() == kHttpFallbackPort) {
                err << " (" << fellBack << ')';
            }
            err << '\n';
            // Taken from the bound socket rather than from the options: with port 0 the system has
            // chosen the number, and the adverts must name that one.
            d.m_advertDoors.http = d.m_http->LocalEndpoint().port();
        }
    }

    if (options.adverts) {
        // Multicast DNS does not run on the loopback interface: an advert there would lead
        // nowhere another machine could follow.
        if (address.is_loopback()) {
            err << "mDNS adverts: none, the doors listen on loopback only\n";
        } else {
            adverts::AdvertScope scope;
            scope.address = address.to_string();
            scope.ipv6 = address.is_v6();
            scope.any = address.is_unspecified();
            std::string why;
            // The registration reports from a thread of its own; its lines join the others on
            // the loop.
            auto log = [&io, log = server.log](const std::string& line) {
                if (log) {
                    asio::post(io, [log, line] { log(line); });
                }
            };
            d.m_adverts = options.startAdverts ? options.startAdverts(scope, why, log)
                                               : adverts::StartServiceAdverts(scope, why, log);
            if (!d.m_adverts) {
                err << "mDNS adverts: none, " << why << '\n';
            } else {
                // The first publication; it needs m_adverts and every port in m_advertDoors set
                // beforehand.
                d.DevicesChanged();
                err << "mDNS adverts on " << (scope.any ? "every interface" : scope.address) << ": "
                    << TypesText(d.m_advertDoors) << " for each attenuator with a serial number\n";
            }
        }
    }
    err << std::flush;
    return doors;
}

}  // namespace scpi::web
