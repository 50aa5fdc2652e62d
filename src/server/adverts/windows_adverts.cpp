// The adverts through the system's DNS-SD registration (platform/win32), which Windows 10 1809
// and later have; an older Windows advertises nothing.
#include "platform/win32/dns_service_registration.h"
#include "server/adverts/service_adverts.h"

namespace scpi::adverts {

namespace {

// Holds a registration that is never null: StartServiceAdverts checks it before building this
// class, so Publish uses it unchecked.
class WindowsAdverts : public ServiceAdverts {
public:
    explicit WindowsAdverts(std::unique_ptr<platform::DnsServiceRegistration> registration)
        : m_registration(std::move(registration)) {}

    void Publish(const std::vector<ServiceAdvert>& adverts) override {
        std::vector<platform::DnsService> services;
        // The full list is built afresh and handed over in one call, even when empty, because
        // Publish replaces what was advertised before.
        for (const ServiceAdvert& advert : adverts) {
            services.push_back({advert.name, advert.type, advert.port, advert.txt});
        }
        m_registration->Publish(services);
    }

private:
    std::unique_ptr<platform::DnsServiceRegistration> m_registration;
};

}  // namespace

std::unique_ptr<ServiceAdverts> StartServiceAdverts(const AdvertScope& scope, std::string& why,
                                                    std::function<void(const std::string&)> log) {
    // Only a specific IPv6 address is turned away. With `any` set the address isn't used, so
    // `ipv6` doesn't matter then.
    if (!scope.any && scope.ipv6) {
        why = "the system's DNS-SD registration is used here for IPv4 addresses only";
        return nullptr;
    }
    auto registration = platform::StartDnsServiceRegistration(
        scope.any ? std::string() : scope.address, why, std::move(log));
    // No reason is set here: `why` went to the platform's call above.
    if (!registration) {
        return nullptr;
    }
    return std::make_unique<WindowsAdverts>(std::move(registration));
}

}  // namespace scpi::adverts
