/*
 * Finds a handed-over socket by exact name; the result points into `handed`, first match winning.
 */
#include "server/service/service_manager.h"

namespace scpi {

const HandedSocket* FindHandedSocket(const HandedSockets& handed, const std::string& name) {
    for (const HandedSocket& socket : handed.sockets) {
        if (socket.name == name) {
            return &socket;
        }
    }
    return nullptr;
}

}  // namespace scpi
