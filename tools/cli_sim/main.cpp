// dravix-cli-sim: dravix-cli over a simulated bench of two attenuators, to try the tool without
// hardware. Every run starts a fresh bench, so nothing carries over between runs; each report a
// device received is printed afterwards on standard error as "bench: <path> <bytes in hex>".
// `serve` runs until it is stopped, so there each report is printed on standard output the
// moment it is delivered, "<path> <bytes in hex>" as the panel's demo prints them; the server's
// own lines go to standard error. Those lines are written straight to the descriptor, so that a
// signal or a slow reader loses none that a client was told had been sent; when the reader has
// gone (`serve | head -1`) the server stops and says so.
#include <clocale>
#include <csignal>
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
        bool readerGone = false;
        const ReportPrinter printer(ReportPrinter::kStandardOutput, [&](const std::string& why) {
            std::cerr << program.name << ": standard output: " << why
                      << "; stopping, as report lines can no longer be printed\n";
            readerGone = true;
            // The server stops on SIGTERM, between two of its handlers.
            std::raise(SIGTERM);
        });
        const int status = RunCli(args, std::cout, std::cerr, program);
        return readerGone ? 1 : status;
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
