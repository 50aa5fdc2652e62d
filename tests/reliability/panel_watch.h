// What must hold of the panel on the simulated bench after every step, whatever failed: the
// window's controls show the connection state, the library holds exactly the handle of that
// connection, no handle is used after it was closed, and every report written has exactly its
// device's length, with the command's bytes and zero padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "framework/platform.h"
#include "hidlib/sim/bench.h"
#include "res/resource.h"
#include "ui/hid_zovant_dlg.h"

/// A report as a device received it, with the device's output report length at that time.
struct SeenReport {
    hidsim::DeviceId device;
    std::vector<std::uint8_t> bytes;
    std::uint16_t deviceLength;
    bool delivered;
};

/// Sees every write as it reaches the bench, so that nothing depends on the bench keeping them.
class ReportWatch {
public:
    ReportWatch() {
        m_observer = hidsim::AddObserver([this](const hidsim::Event& event) {
            if (event.kind == hidsim::EventKind::ReportReceived && event.report) {
                const auto state = hidsim::State(event.device);
                seen.push_back({event.device, event.report->bytes,
                                state ? state->properties.outputReportLength : std::uint16_t{0},
                                event.report->delivered()});
            }
        });
    }
    ~ReportWatch() { hidsim::RemoveObserver(m_observer); }
    ReportWatch(const ReportWatch&) = delete;
    ReportWatch& operator=(const ReportWatch&) = delete;

    /// The reports seen since the last call.
    std::vector<SeenReport> Take() {
        std::vector<SeenReport> taken;
        taken.swap(seen);
        return taken;
    }

    std::vector<SeenReport> seen;

private:
    int m_observer = 0;
};

/// The bytes a command report must have on a device of `length`: its id and payload, then
/// zeros; empty when the payload does not fit (then nothing may be written).
inline std::vector<std::uint8_t> PaddedReport(std::vector<std::uint8_t> report,
                                              std::size_t length) {
    if (length < report.size()) {
        return {};
    }
    report.resize(length, 0x00);
    return report;
}

/// The first broken invariant, or empty.
inline std::string CheckPanel(const CHID_ZovantDlg& panel, const std::vector<SeenReport>& reports) {
    HWND window = panel.m_hWnd;
    const bool connected = panel.IsDlgButtonChecked(IDC_CONNECT) != 0;
    std::wstring text;
    CWnd::FromHandle(GetDlgItem(window, IDC_CONNECT))->GetWindowText(text);
    if (text != (connected ? L"&Disconnect" : L"&Connect")) {
        return "the Connect button's text does not match its check state";
    }
    if ((IsWindowEnabled(GetDlgItem(window, IDC_DEVICE_LIST)) != 0) == connected) {
        return "the device list is enabled exactly when it should not be";
    }
    for (const int id :
         {IDC_CHOOSE_STEPS, IDC_SET_STEPS, IDC_SET_LEVEL, IDC_ENABLE_SWITCHING, IDC_RESET_J3}) {
        if ((IsWindowEnabled(GetDlgItem(window, id)) != 0) != connected) {
            return "a connected-only control is enabled exactly when it should not be";
        }
    }
    if ((HidDevice_IsOpened(panel.m_hidDevice) != 0) != connected) {
        return "the library's open state of m_hidDevice differs from the window's";
    }
    if (hidsim::LiveHandles() != (connected ? 1u : 0u)) {
        return "the library holds " + std::to_string(hidsim::LiveHandles()) +
               " open handles, connected: " + std::to_string(connected);
    }
    if (hidsim::Calls().closedHandleCalls != 0) {
        return "a handle was used after it was closed";
    }
    for (const SeenReport& report : reports) {
        if (report.bytes.size() != report.deviceLength) {
            return "a report of " + std::to_string(report.bytes.size()) +
                   " bytes went to a device of length " + std::to_string(report.deviceLength);
        }
        const std::size_t payload = report.bytes[0] == 1   ? 8
                                    : report.bytes[0] == 2 ? 1
                                    : report.bytes[0] == 3 ? 2
                                                           : report.bytes.size();
        if (report.bytes.size() < 1 + payload) {
            return "a report with an unknown id or cut short";
        }
        for (std::size_t i = 1 + payload; i < report.bytes.size(); ++i) {
            if (report.bytes[i] != 0) {
                return "a report's padding is not zero";
            }
        }
    }
    return {};
}
