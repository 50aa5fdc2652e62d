// DNS-SD adverts of the server's doors over multicast DNS, so that discovery tools list the
// attenuators: one instance per attenuator for each door, with the TXT keys LXI discovery reads.
// The system's registration does the announcing (Avahi on Linux, the DNS-SD service of Windows
// 10 1809 and later); this side only says what is to be advertised.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument/attenuator_overview.h"

namespace scpi::adverts {

struct ServiceAdvert {
    /// The instance name, at most 63 bytes (one DNS label).
    std::string name;
    /// "_lxi._tcp" and the like.
    std::string type;
    unsigned short port = 0;
    /// "key=value" strings, each at most 255 bytes.
    std::vector<std::string> txt;

    bool operator==(const ServiceAdvert&) const = default;
};

struct AdvertDoors {
    unsigned short scpi = 5025;
    std::optional<unsigned short> vxi11;
    std::optional<unsigned short> http;
};

/// Every advert of `attenuators` (those with a serial number, which names them), for each
/// door served: _scpi-raw._tcp, _vxi-11._tcp, _lxi._tcp and _http._tcp.
std::vector<ServiceAdvert> AdvertsFor(const AdvertDoors& doors, const std::string& version,
                                      const AttenuatorOverviews& attenuators);

/// Where the adverts are announced: the interface that has `address`, or every interface when
/// it is unspecified (0.0.0.0, ::).
struct AdvertScope {
    std::string address;
    bool ipv6 = false;
    bool any = false;
};

/// A running registration. Publish replaces what was advertised with `adverts`; it may be
/// called from the server's loop at any time.
class ServiceAdverts {
public:
    virtual ~ServiceAdverts() = default;
    virtual void Publish(const std::vector<ServiceAdvert>& adverts) = 0;
};

/// Starts the system's registration. Null, with `why` set to what to tell the user, where there
/// is none (no avahi-daemon, an older Windows, a build without one). `log` receives later
/// trouble (a name conflict, the daemon going away) from any thread.
std::unique_ptr<ServiceAdverts> StartServiceAdverts(const AdvertScope& scope, std::string& why,
                                                    std::function<void(const std::string&)> log);

}  // namespace scpi::adverts
