/*
 * Turns the VXI-11 command-line options, together with any sockets a service manager handed over,
 * into the list of doors to open: `AddTo` binds the options to the members, and `Doors` reads them
 * once the command line is parsed.
 */
#include "cli/serve_vxi11.h"

#include "server/listen_address.h"
#include "server/vxi11/vxi11_door.h"

void ServeVxi11Options::AddTo(CLI::App& command) {
    command.add_flag("--no-vxi11", m_off,
                     "Serve the raw socket only: no VXI-11 core channel and no portmapper");
    command
        .add_option("--vxi11-port", m_port,
                    "The VXI-11 core channel's port (0: one the system chooses, which clients "
                    "learn from the portmapper)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535))
        ->default_val(0);
}

std::vector<scpi::DoorOpener> ServeVxi11Options::Doors(const std::string& errorPrefix,
                                                       const ServiceStart& service) const {
    if (m_off) {
        return {};
    }
    vxi11::DoorOptions options;
    // The check in `AddTo` holds the port to 0 to 65535, so the cast loses nothing.
    options.corePort = static_cast<unsigned short>(m_port);
    if (const auto at = scpi::ParseListenAddress(service.vxi11Core.local)) {
        options.coreSocket = service.vxi11Core.descriptor;
        options.coreAt = *at;
    }
    if (const auto at = scpi::ParseListenAddress(service.portmapper.local)) {
        options.portmapper.tcp = service.portmapper.descriptor;
        options.portmapper.tcpAt = *at;
    }
    if (const auto at = scpi::ParseListenAddress(service.portmapperUdp.local)) {
        options.portmapper.udp = service.portmapperUdp.descriptor;
        // The parsed endpoint serves the stream sockets as it is; the datagram one is built from
        // its address and port.
        options.portmapper.udpAt = {at->address(), at->port()};
    }
    return {vxi11::Vxi11Door(options, errorPrefix)};
}
