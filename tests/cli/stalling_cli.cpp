// dravix-cli over a bench of one attenuator whose transfers stall for a minute from its Nth
// write on (N the first argument), as a hung device holds them: for the test of a second stop
// while the at-end write is under way, which must leave without waiting for the device.
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "hidlib/sim/bench.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: stalling_cli N COMMAND...\n";
        return 2;
    }
    const unsigned long stallFrom = std::strtoul(argv[1], nullptr, 10);
    const hidsim::DeviceId id = hidsim::AttachAttenuator();
    std::atomic<unsigned long> writes{0};
    // The bench tells of a write once it is done, on the writing thread: the next one stalls.
    hidsim::AddObserver([&](const hidsim::Event& event) {
        if (event.kind == hidsim::EventKind::ReportReceived && ++writes + 1 == stallFrom) {
            hidsim::Faults stall;
            stall.writeBlockMs = 60'000;
            hidsim::SetFaults(id, stall);
        }
    });
    const std::vector<std::string> args(argv + 2, argv + argc);
    return RunCli(args, std::cout, std::cerr, CliProgram{"stalling_cli", 80});
}
