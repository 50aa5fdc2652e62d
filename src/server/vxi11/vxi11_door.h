// `serve`'s VXI-11 door: the core and abort channels beside the raw socket, and the portmapper
// entry that lets clients find the core channel (the system's rpcbind, or our own on port 111).
#pragma once

#include <asio/ip/udp.hpp>
#include <string>

#include "server/serve.h"
#include "server/vxi11/portmapper.h"

namespace vxi11 {

struct DoorOptions {
    /// The core channel's port; 0: one the system chooses.
    unsigned short corePort = 0;
    /// Where our own portmapper listens when no rpcbind answers.
    unsigned short portmapPort = 111;
    /// Where the system's rpcbind is asked to register the core channel.
    asio::ip::udp::endpoint rpcbind{asio::ip::make_address("127.0.0.1"), 111};
    /// The core channel's socket as the service manager bound it (-1: bound here), at `coreAt`.
    int coreSocket = -1;
    asio::ip::tcp::endpoint coreAt;
    /// The portmapper's sockets as the service manager bound them. With either, this is the
    /// portmapper: rpcbind is not asked.
    PortmapperSockets portmapper;
};

/// The opener for scpi::Serve: the doors listen on the raw socket's address for its clients
/// (its endpoint address, allowed ranges, idle time-out, client cap and log). Trouble is said on
/// err after `errorPrefix`.
scpi::DoorOpener Vxi11Door(DoorOptions options, std::string errorPrefix);

}  // namespace vxi11
