// dravix-sim: the very same control panel as dravix, over the simulated bench instead of a HID
// library, with the bench's own window beside it and every delivered report on stdout. Nothing
// here can reach real hardware.
#include <QApplication>
#include <chrono>
#include <iostream>

#include "app/command_line.h"
#include "app/hid_zovant_app.h"
#include "bench/bench_device_source.h"
#include "bench/bench_window.h"
#include "bench/report_printer.h"
#include "bench/window_arrangement.h"
#include "hidlib/sim/bench.h"

int main(int argc, char** argv) {
    const ProgramDescription program{
        "dravix-sim",
        "The Dravix control panel over a simulated bench of attenuators; no hardware."};
    if (AnswerInformationOption(argc, argv, program, std::cout)) {
        return 0;
    }
    if (RefuseWithoutDisplay(argc, argv, program, std::cerr)) {
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    // The bench window needs an application before the panel's platform start, which reuses
    // this one.
    QApplication application(argc, argv);

    hidsim::AttachAttenuator();
    hidsim::AttachAttenuator();

    BenchWindow bench(start);
    bench.resize(720, 640);
    bench.show();
    PlaceBesideThePanel(bench);
    ReportPrinter printer(std::cout);

    // The bench is the program's source of device notifications; there is no system one.
    return RunDravix(argc, argv, &StartBenchDeviceSource);
}
