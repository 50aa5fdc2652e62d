// dravix-cli-sim: dravix-cli over a simulated bench of two attenuators, to try the tool without
// hardware. Every run starts a fresh bench, so nothing carries over between runs; each report a
// device received is printed afterwards on standard error as "bench: <path> <bytes in hex>".
// `serve` runs until it is stopped, so there each report is printed on standard output the
// moment it is delivered, "<path> <bytes in hex>" as the panel's demo prints them; the server's
// own lines go to standard error.
#include <clocale>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/report_printer.h"
#include "cli/cli.h"
#include "hidlib/sim/bench.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    hidsim::AttachAttenuator();
    hidsim::AttachAttenuator();

    const std::vector<std::string> args(argv + 1, argv + argc);
    const CliProgram program{"dravix-cli-sim", TerminalWidth()};
    if (CliCommand(args) == "serve") {
        const ReportPrinter printer(std::cout);
        return RunCli(args, std::cout, std::cerr, program);
    }

    std::ostringstream received;
    int status = 0;
    {
        ReportPrinter printer(received);
        status = RunCli(args, std::cout, std::cerr, program);
    }
    std::istringstream lines(received.str());
    for (std::string line; std::getline(lines, line);) {
        std::cerr << "bench: " << line << '\n';
    }
    return status;
}
