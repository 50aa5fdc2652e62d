// A build for a system without a DNS-SD registration the program can use.
#include "server/adverts/service_adverts.h"

namespace scpi::adverts {

std::unique_ptr<ServiceAdverts> StartServiceAdverts(const AdvertScope&, std::string& why,
                                                    std::function<void(const std::string&)>) {
    why = "this build has no DNS-SD registration";
    return nullptr;
}

}  // namespace scpi::adverts
