// `serve`'s VXI-11 options: --no-vxi11 and --vxi11-port, and the door they open.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "cli/serve_service.h"
#include "server/serve.h"

class ServeVxi11Options {
public:
    void AddTo(CLI::App& command);

    /// The VXI-11 door on the raw socket's address for its clients, unless --no-vxi11, on the
    /// core channel's and the portmapper's sockets of `service` where they were handed over
    /// (their addresses already checked with ParseListenAddress).
    std::vector<scpi::DoorOpener> Doors(const std::string& errorPrefix,
                                        const ServiceStart& service) const;

    /// The VXI-11 door is served (no --no-vxi11).
    bool On() const { return !m_off; }

private:
    bool m_off = false;
    unsigned m_port = 0;
};
