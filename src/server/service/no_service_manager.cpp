#include "server/service/service_manager.h"

namespace scpi {

// Windows services get no sockets handed over and speak to their manager through a service
// control handler, which `serve` does not run as; a console server has no one to tell.
HandedSockets TakeHandedSockets() {
    return {};
}

void NotifyReady(const std::string&) {}

void NotifyStopping() {}

}  // namespace scpi
