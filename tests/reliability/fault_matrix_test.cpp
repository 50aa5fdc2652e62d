// The fault matrix: the operator's road through the panel, connect, "Set Level", "Set",
// "Enable Switching", "Reset (J3 On)", unplug, re-plug, connect, close the window, walked once
// for every step with one library fault active during that step only, and once for each output
// report length. After every step the invariants of panel_watch.h hold, the reports are exactly
// the ones the step's commands must write, and the messages are exactly the ones the panel must
// show.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "framework/device_notify.h"
#include "reliability/panel_watch.h"
#include "support/panel_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::wstring>;

enum class Step {
    OpenWindow,
    Connect,
    SetLevel,
    SetSteps,
    EnableSwitching,
    ResetJ3,
    Unplug,
    Replug,
    ConnectAgain,
    CloseWindow
};
constexpr Step kRoad[] = {Step::OpenWindow,      Step::Connect,    Step::SetLevel, Step::SetSteps,
                          Step::EnableSwitching, Step::ResetJ3,    Step::Unplug,   Step::Replug,
                          Step::ConnectAgain,    Step::CloseWindow};
const char* const kStepNames[] = {"OpenWindow",      "Connect",    "SetLevel", "SetSteps",
                                  "EnableSwitching", "ResetJ3",    "Unplug",   "Replug",
                                  "ConnectAgain",    "CloseWindow"};

enum class Fault { None, UnreadablePath, FailOpen, FailClose, FailWrite, CountGrows, CountShrinks };
const char* const kFaultNames[] = {"None",      "UnreadablePath", "FailOpen",    "FailClose",
                                   "FailWrite", "CountGrows",     "CountShrinks"};

struct MatrixCase {
    Fault fault;
    Step during;
    std::uint16_t length;  // the attenuator's output report length
};

constexpr const char* kA = "sim://a";
constexpr const char* kLate = "sim://late";    // plugged in while a walk runs
constexpr const char* kLeaving = "sim://zzz";  // unplugged while a walk runs

// What the panel must do, step by step, written from the system's rules for this road.
struct Model {
    std::vector<std::string> list;  // entries, in enumeration order
    std::optional<std::string> selected;
    std::optional<std::string> connectedTo;

    void Refill(const std::vector<std::string>& readable) {
        list = readable;
        const auto kept = selected ? std::find(list.begin(), list.end(), *selected) : list.end();
        if (kept != list.end()) {
            return;
        }
        selected = list.empty() ? std::nullopt : std::optional(list.front());
    }
};

std::wstring Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

class FaultMatrixTest : public PanelTest, public ::testing::WithParamInterface<MatrixCase> {
protected:
    void SetAllFaults(const hidsim::Faults& faults) {
        for (const auto id : hidsim::Devices()) {
            hidsim::SetFaults(id, faults);
        }
    }

    // The fault of the case, for the steps it applies to. A change of the count during a walk
    // happens without its notification, which on the platform arrives as a message after the
    // walk; it is delivered when the step is over.
    void BeginFault(Step step) {
        const auto& c = GetParam();
        if (c.during != step) {
            return;
        }
        switch (c.fault) {
            case Fault::UnreadablePath:
                SetAllFaults({.unreadablePath = true});
                break;
            case Fault::FailOpen:
                SetAllFaults({.failOpen = true});
                break;
            case Fault::FailClose:
                SetAllFaults({.failClose = true});
                break;
            case Fault::FailWrite:
                SetAllFaults({.failWrite = true});
                break;
            case Fault::CountGrows:
            case Fault::CountShrinks:
                hidsim::SetEnumerationHook([this,
                                            grows = c.fault == Fault::CountGrows](std::uint32_t) {
                    hidsim::SetEnumerationHook({});
                    const bool registered = panel && panel->m_hDevNotify != nullptr;
                    if (registered) {
                        UnregisterDeviceNotification(panel->m_hDevNotify);
                    }
                    std::string name;
                    if (grows) {
                        m_late = hidsim::Attach(kLate, 65);
                        name = kLate;
                        m_pending = DBT_DEVICEARRIVAL;
                    } else {
                        hidsim::Detach(m_leaving);
                        name = kLeaving;
                        m_pending = DBT_DEVICEREMOVECOMPLETE;
                    }
                    m_pendingName = Wide(name);
                    if (registered) {
                        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
                        filter.dbcc_size = sizeof filter;
                        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
                        filter.dbcc_classguid = kHidInterfaceClassGuid;
                        panel->m_hDevNotify = RegisterDeviceNotification(panel->m_hWnd, &filter, 0);
                    }
                });
                break;
            case Fault::None:
                break;
        }
    }

    void EndFault() {
        SetAllFaults({});
        hidsim::SetEnumerationHook({});
        if (m_pending != 0) {
            AfxBroadcastDeviceInterfaceChange(m_pending, kHidInterfaceClassGuid, m_pendingName);
            m_pending = 0;
        }
    }

    std::vector<std::string> Attached() const {
        std::vector<std::string> paths;
        for (const auto id : hidsim::AttachedDevices()) {
            paths.push_back(hidsim::State(id)->properties.path);
        }
        return paths;
    }

    hidsim::DeviceId m_leaving = hidsim::kNoDevice;
    hidsim::DeviceId m_late = hidsim::kNoDevice;
    UINT m_pending = 0;
    std::wstring m_pendingName;
};

TEST_P(FaultMatrixTest, EveryStepKeepsTheInvariantsAndSaysWhatItMust) {
    const MatrixCase& c = GetParam();
    const hidsim::DeviceId a = hidsim::Attach(kA, c.length);
    if (c.fault == Fault::CountShrinks) {
        m_leaving = hidsim::Attach(kLeaving, 65);
    }
    ReportWatch watch;
    Model model;

    for (const Step step : kRoad) {
        SCOPED_TRACE(kStepNames[static_cast<int>(step)]);
        const bool faulted = c.during == step;
        const bool unreadable = faulted && c.fault == Fault::UnreadablePath;
        // The paths a walk of this step reads, as far as faults other than a change of the
        // count go; a change of the count is followed by its notification's refill.
        auto readable = [&] { return unreadable ? std::vector<std::string>{} : Attached(); };
        auto lengthOf = [&](const std::string& path) {
            return path == kA ? c.length : std::uint16_t{65};
        };
        boxes.boxes.clear();
        Texts expectedBoxes;
        Bytes expectedReport;  // empty: none

        auto command = [&](int id, const Bytes& report, const wchar_t* failureMessage) {
            if (!model.connectedTo) {
                expectedBoxes = {L"Please connect to a device first."};
            } else {
                expectedReport = PaddedReport(report, lengthOf(*model.connectedTo));
                const bool failed =
                    expectedReport.empty() || (faulted && c.fault == Fault::FailWrite);
                if (failed && failureMessage != nullptr) {
                    expectedBoxes = {failureMessage};
                }
            }
            Notify(id, BN_CLICKED);
        };
        auto connect = [&] {
            const auto paths = readable();
            if (model.selected &&
                std::find(paths.begin(), paths.end(), *model.selected) != paths.end()) {
                // The device leaving during the walk is found, for it was read before it
                // left, and then fails to open.
                const bool leaves =
                    faulted && c.fault == Fault::CountShrinks && *model.selected == kLeaving;
                if ((faulted && c.fault == Fault::FailOpen) || leaves) {
                    expectedBoxes = {L"Failed to connect to " + Wide(*model.selected) + L"."};
                } else {
                    model.connectedTo = model.selected;
                }
            }
            Click(IDC_CONNECT);
        };

        BeginFault(step);
        switch (step) {
            case Step::OpenWindow:
                Open();
                SetLevelText(L"12");
                model.Refill(readable());
                break;
            case Step::Connect:
            case Step::ConnectAgain:
                connect();
                break;
            case Step::SetLevel:
                command(IDC_SET_LEVEL, {0x03, 0x00, 0x0C}, L"Failed to set the level.");
                break;
            case Step::SetSteps:
                command(IDC_SET_STEPS, {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, nullptr);
                break;
            case Step::EnableSwitching:
                command(IDC_ENABLE_SWITCHING, {0x02, 0x01}, nullptr);
                break;
            case Step::ResetJ3:
                command(IDC_RESET_J3, {0x02, 0x00}, L"Failed to disable blink pattern");
                break;
            case Step::Unplug:
                if (model.connectedTo == kA) {
                    model.connectedTo.reset();
                    if (faulted && c.fault == Fault::FailClose) {
                        expectedBoxes = {L"Failed to disconnect."};
                    }
                }
                hidsim::Detach(a);
                model.Refill(readable());
                break;
            case Step::Replug:
                hidsim::Reattach(a);
                model.Refill(readable());
                break;
            case Step::CloseWindow:
                model.connectedTo.reset();
                CloseWindow();
                break;
        }
        const bool countChanged = m_pending != 0;
        EndFault();
        if (countChanged) {
            model.Refill(Attached());
        }

        const auto reports = watch.Take();
        EXPECT_EQ(boxes.Texts(), expectedBoxes);
        ASSERT_EQ(reports.size(), expectedReport.empty() ? 0u : 1u);
        if (!expectedReport.empty()) {
            EXPECT_EQ(reports[0].bytes, expectedReport);
        }
        if (step == Step::CloseWindow) {
            break;
        }
        EXPECT_EQ(CheckPanel(*panel, reports), "");
        EXPECT_EQ(panel->IsDlgButtonChecked(IDC_CONNECT) != 0, model.connectedTo.has_value());
        std::vector<std::wstring> entries;
        for (const auto& path : model.list) {
            entries.push_back(Wide(path));
        }
        EXPECT_EQ(ListEntries(), entries);
        EXPECT_EQ(Selected(), model.selected ? Wide(*model.selected) : L"");
    }

    // Every successful open was closed exactly once, and nothing stays open.
    for (const auto id : hidsim::Devices()) {
        const auto state = hidsim::State(id);
        EXPECT_EQ(state->opens, state->closes) << state->properties.path;
        EXPECT_EQ(state->openHandles, 0u) << state->properties.path;
    }
    EXPECT_EQ(hidsim::LiveHandles(), 0u);
    EXPECT_EQ(hidsim::Calls().closedHandleCalls, 0u);
}

std::vector<MatrixCase> MatrixCases() {
    std::vector<MatrixCase> cases;
    for (const Fault fault : {Fault::UnreadablePath, Fault::FailOpen, Fault::FailClose,
                              Fault::FailWrite, Fault::CountGrows, Fault::CountShrinks}) {
        for (const Step step : kRoad) {
            cases.push_back({fault, step, 65});
        }
    }
    for (const std::uint16_t length : {0, 1, 2, 3, 8, 9, 65, 1024}) {
        cases.push_back({Fault::None, Step::OpenWindow, length});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    const MatrixCase& c = info.param;
    if (c.fault == Fault::None) {
        return "Length" + std::to_string(c.length);
    }
    return std::string(kFaultNames[static_cast<int>(c.fault)]) + "During" +
           kStepNames[static_cast<int>(c.during)];
}

INSTANTIATE_TEST_SUITE_P(Road, FaultMatrixTest, ::testing::ValuesIn(MatrixCases()), CaseName);

}  // namespace
