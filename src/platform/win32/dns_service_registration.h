// DNS-SD service registration through the system's own, where Windows has one (10 1809 and
// later): plain types, so that the server's adverts need no Windows header.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct DnsService {
    std::string name;  ///< the instance name, one DNS label
    std::string type;  ///< "_lxi._tcp" and the like
    unsigned short port = 0;
    std::vector<std::string> txt;  ///< "key=value" strings
};

/// A running registration. Publish replaces what was registered with `services`.
class DnsServiceRegistration {
public:
    virtual ~DnsServiceRegistration() = default;
    virtual void Publish(const std::vector<DnsService>& services) = 0;
};

/// `ipv4`: the one address the services are at, dotted; empty for every address of the host.
/// Null, with why, where the system has no registration or cannot register that address.
/// `log` hears of registrations that fail later.
std::unique_ptr<DnsServiceRegistration> StartDnsServiceRegistration(
    const std::string& ipv4, std::string& why, std::function<void(const std::string&)> log);

}  // namespace platform
