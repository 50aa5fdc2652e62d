// dravix-sim for Windows: the very same control panel as dravix.exe, over the simulated bench
// instead of a HID library, with the bench's own window beside it and every delivered report on
// standard output. Nothing here can reach real hardware.
#include <iostream>

#include "app/hid_zovant_app.h"
#include "bench/bench_arrangement_win32.h"
#include "bench/bench_device_source.h"
#include "bench/bench_dialog.h"
#include "bench/report_printer.h"
#include "framework/resources.h"
#include "hidlib/sim/bench.h"
#include "res/program_resources.h"

namespace {

CBenchDlg* g_bench = nullptr;

// Runs once the platform has started and before the panel opens: the bench is the program's
// source of device events, raised when the operator plugs and unplugs its attenuators. Both
// windows centre themselves, so the pair is set side by side once the panel shows.
BOOL OpenBench() {
    StartBenchDeviceSource();
    if (!g_bench->Create()) {
        return FALSE;
    }
    PlaceBenchBesideThePanelOnceShown(g_bench->m_hWnd);
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const ResourceModule resources = WithBenchDialog(ProgramResources());
    const ResourceModuleScope scope(resources);

    hidsim::AttachAttenuator();
    hidsim::AttachAttenuator();
    const ReportPrinter printer(std::cout);

    CBenchDlg bench;
    g_bench = &bench;
    return RunDravix(argc, argv, &OpenBench);
}
