// dravix-cli-sim: dravix-cli over a simulated bench of two attenuators, to try the tool without
// hardware. Every run starts a fresh bench, so nothing carries over between runs; each report a
// device received is printed afterwards on standard error as "bench: <path> <bytes in hex>".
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

    std::ostringstream received;
    int status = 0;
    {
        ReportPrinter printer(received);
        status = RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    }
    std::istringstream lines(received.str());
    for (std::string line; std::getline(lines, line);) {
        std::cerr << "bench: " << line << '\n';
    }
    return status;
}
