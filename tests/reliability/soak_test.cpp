// The soak: a seeded random sequence of plugging, unplugging, selecting, dropping the list down
// and closing it, connecting and disconnecting, the five commands with random level text, and
// device-change records of random bytes, with the invariants of panel_watch.h and the messages
// checked after every step. DRAVIX_SOAK_STEPS and DRAVIX_SOAK_SEED choose the length and the
// seed. A failure names the seed and the step, then replays shorter sequences to find the
// shortest failing prefix and drops what the failure does not need, and prints what is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/device_notify.h"
#include "reliability/panel_watch.h"
#include "support/panel_fixture.h"

namespace {

enum class Action {
    Plug,
    Unplug,
    Replug,
    Select,
    DropDown,
    CloseUp,
    ClickConnect,
    Command,
    Record,
    Fault,
};
constexpr int kActions = 10;
const char* const kActionNames[] = {"Plug",    "Unplug",       "Replug",  "Select", "DropDown",
                                    "CloseUp", "ClickConnect", "Command", "Record", "Fault"};

// A step's random numbers are drawn when the sequence is made and read against the state when
// the step runs, so that any subsequence can be replayed.
struct SoakStep {
    Action action;
    std::uint32_t pick;
    std::uint32_t variant;
    std::wstring text;                // Command: the level text
    std::vector<std::uint8_t> bytes;  // Record: the record
};

// Paths that differ only in ASCII case, only in an escape-like character and an undecodable
// byte, or not at all, next to plain ones.
const std::string kPaths[] = {"sim://a",      "sim://A",
                              "sim://b",      "sim://\xEF\x9F\x94",
                              "sim://\xD4",   "sim://\xF4\x90\x80\x80",
                              "/dev/hidraw0", "sim://b"};
constexpr std::uint16_t kLengths[] = {0, 1, 2, 3, 8, 9, 65, 1024};

const wchar_t* const kLevelPieces[] = {
    L"12",          L"0",          L"30",     L"31",     L"-1",
    L" ",           L"\t",         L"+",      L"-",      L"abc",
    L"99999999999", L"2147483648", L"\u00A0", L"\u0663", L"00000000000000000000"};

std::vector<SoakStep> MakeSteps(std::uint64_t seed, std::size_t count) {
    std::mt19937_64 random(seed);
    std::vector<SoakStep> steps;
    for (std::size_t i = 0; i < count; ++i) {
        SoakStep step{static_cast<Action>(random() % kActions),
                      static_cast<std::uint32_t>(random()),
                      static_cast<std::uint32_t>(random()),
                      {},
                      {}};
        if (step.action == Action::Command) {
            // Half the time a level the exchange accepts, so that reports get written.
            if (random() % 2 == 0) {
                step.text = std::wstring(random() % 3, L' ') + std::to_wstring(random() % 31);
            }
            const int pieces = step.text.empty() ? static_cast<int>(random() % 6) : 0;
            for (int p = 0; p < pieces; ++p) {
                step.text += kLevelPieces[random() % std::size(kLevelPieces)];
            }
            if (random() % 8 == 0) {
                step.text += std::wstring(60 + random() % 10, L'7');  // past the field's 63
            }
        } else if (step.action == Action::Record) {
            step.bytes.resize(random() % 80);
            for (auto& b : step.bytes) {
                b = static_cast<std::uint8_t>(random());
            }
            if (step.bytes.size() >= 8 && random() % 2 == 0) {
                step.bytes[4] = DBT_DEVTYP_DEVICEINTERFACE;  // often a device-interface record
                step.bytes[5] = step.bytes[6] = step.bytes[7] = 0;
            }
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

std::string Describe(const SoakStep& step) {
    std::ostringstream out;
    out << kActionNames[static_cast<int>(step.action)] << " pick=" << step.pick
        << " variant=" << step.variant;
    if (step.action == Action::Command) {
        out << " text of " << step.text.size() << " characters:";
        for (const wchar_t c : step.text) {
            out << " " << std::hex << static_cast<unsigned>(c) << std::dec;
        }
    }
    if (step.action == Action::Record) {
        out << " record:";
        for (const auto b : step.bytes) {
            out << " " << std::hex << static_cast<unsigned>(b) << std::dec;
        }
    }
    return out.str();
}

// The message the exchange must show for the level text, or empty when the level is valid:
// the field hands over at most 63 characters, read as the C library reads a decimal number.
std::wstring ValidationMessage(const std::wstring& text, int* level) {
    const std::wstring field = text.substr(0, std::min(text.find(L'\0'), std::size_t{63}));
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(field.c_str(), &end, 10);
    if (end == field.c_str()) {
        return L"Enter an integer.";
    }
    if (value < 0 || value > 30) {
        return L"Enter an integer between 0 and 30.";
    }
    *level = static_cast<int>(value);
    return {};
}

constexpr int kCommandIds[] = {IDC_SET_LEVEL, IDC_SET_STEPS, IDC_CHOOSE_STEPS, IDC_ENABLE_SWITCHING,
                               IDC_RESET_J3};

class SoakTest : public PanelTest {
protected:
    // Runs the steps on a fresh bench and window; the first broken invariant, with its step, or
    // empty.
    std::string Run(const std::vector<SoakStep>& steps) {
        CloseWindow();
        hidsim::Reset();
        boxes.boxes.clear();
        ReportWatch watch;
        Open();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const std::string broken = RunStep(steps[i], watch);
            if (!broken.empty()) {
                m_failedAt = i;
                return broken;
            }
        }
        return {};
    }

    std::string RunStep(const SoakStep& step, ReportWatch& watch) {
        boxes.boxes.clear();
        const bool connected = panel->IsDlgButtonChecked(IDC_CONNECT) != 0;
        const std::wstring selected = Selected();
        std::set<std::wstring> allowed;  // messages this step may show
        std::optional<std::wstring> required;
        std::size_t maxReports = 0;
        std::optional<std::vector<std::uint8_t>> requiredReport;
        const wchar_t* failureMessage = nullptr;  // what the command says of a failed write

        const auto devices = hidsim::Devices();
        const auto attached = hidsim::AttachedDevices();
        std::vector<hidsim::DeviceId> detached;
        for (const auto id : devices) {
            if (!hidsim::State(id)->attached) {
                detached.push_back(id);
            }
        }
        switch (step.action) {
            case Action::Plug:
                if (devices.size() < 12) {
                    hidsim::Attach(kPaths[step.pick % std::size(kPaths)],
                                   step.variant % 2 == 0
                                       ? hidsim::kDefaultOutputReportLength
                                       : kLengths[step.variant / 2 % std::size(kLengths)]);
                }
                break;
            case Action::Unplug:
                allowed.insert(L"Failed to disconnect.");
                if (!attached.empty()) {
                    hidsim::Detach(attached[step.pick % attached.size()]);
                }
                break;
            case Action::Replug:
                if (!detached.empty()) {
                    hidsim::Reattach(detached[step.pick % detached.size()]);
                }
                break;
            case Action::Select: {
                const int count = panel->m_comboDevices.GetCount();
                if (!connected && count > 0) {
                    panel->m_comboDevices.SetCurSel(static_cast<int>(step.pick % count));
                    Notify(IDC_DEVICE_LIST, CBN_SELCHANGE);
                }
                break;
            }
            case Action::DropDown:
                if (!connected) {
                    panel->m_comboDevices.ShowDropDown(TRUE);
                }
                break;
            case Action::CloseUp:
                panel->m_comboDevices.ShowDropDown(FALSE);
                break;
            case Action::ClickConnect:
                if (connected) {
                    allowed.insert(L"Failed to disconnect.");
                } else {
                    allowed.insert(L"Failed to connect to " + selected + L".");
                }
                Click(IDC_CONNECT);
                break;
            case Action::Command: {
                const int id = kCommandIds[step.pick % std::size(kCommandIds)];
                SetLevelText(step.text);
                int level = -1;
                const std::wstring invalid = ValidationMessage(step.text, &level);
                if (!invalid.empty()) {
                    required = invalid;
                } else if (HidDevice_IsOpened(panel->m_hidDevice) == 0) {
                    required = L"Please connect to a device first.";
                } else {
                    maxReports = 1;
                    if (id == IDC_SET_LEVEL) {
                        requiredReport =
                            std::vector<std::uint8_t>{0x03, 0x00, static_cast<std::uint8_t>(level)};
                    } else if (id == IDC_ENABLE_SWITCHING || id == IDC_RESET_J3) {
                        requiredReport = std::vector<std::uint8_t>{
                            0x02, static_cast<std::uint8_t>(id == IDC_RESET_J3 ? 0x00 : 0x01)};
                    } else {
                        requiredReport = std::vector<std::uint8_t>{0x01, 0, 0, 0, 0, 0, 0, 0, 0};
                    }
                    if (id == IDC_RESET_J3) {
                        failureMessage = L"Failed to disable blink pattern";
                    } else if (id == IDC_SET_LEVEL) {
                        failureMessage = L"Failed to set the level.";
                    }
                }
                Notify(id, BN_CLICKED);
                break;
            }
            case Action::Record: {
                // A record never claims more than it holds, and holds at least its size field.
                std::vector<std::uint8_t> bytes = step.bytes;
                if (bytes.size() >= sizeof(DWORD)) {
                    DWORD size = 0;
                    std::memcpy(&size, bytes.data(), sizeof size);
                    size = std::min<DWORD>(size, static_cast<DWORD>(bytes.size()));
                    std::memcpy(bytes.data(), &size, sizeof size);
                }
                auto record = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
                std::copy(bytes.begin(), bytes.end(), record.get());
                const UINT events[] = {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE, 0x0007};
                const bool null = bytes.size() < sizeof(DWORD);
                allowed.insert(L"Failed to disconnect.");
                const LRESULT result =
                    SendMessage(panel->m_hWnd, WM_DEVICECHANGE, events[step.variant % 3],
                                null ? 0 : reinterpret_cast<LPARAM>(record.get()));
                if (result != 1) {
                    return "WM_DEVICECHANGE did not return 1";
                }
                break;
            }
            case Action::Fault:
                if (!devices.empty()) {
                    const std::uint32_t bits = step.variant;
                    hidsim::SetFaults(devices[step.pick % devices.size()],
                                      {.unreadablePath = (bits & 1) != 0 && (bits & 0x30) == 0,
                                       .failOpen = (bits & 2) != 0,
                                       .failClose = (bits & 4) != 0,
                                       .failWrite = (bits & 8) != 0});
                }
                break;
        }

        const auto reports = watch.Take();
        m_reports += reports.size();
        m_connectedSteps += panel->IsDlgButtonChecked(IDC_CONNECT) != 0 ? 1 : 0;
        m_boxes += boxes.boxes.size();
        if (std::string broken = CheckPanel(*panel, reports); !broken.empty()) {
            return broken;
        }
        const auto texts = boxes.Texts();
        if (requiredReport) {
            // Checked with the report below.
        } else if (required) {
            if (texts != std::vector<std::wstring>{*required}) {
                return "the command did not show exactly its one message";
            }
        } else {
            for (const auto& text : texts) {
                if (!allowed.contains(text)) {
                    return "an unexpected message was shown";
                }
            }
            if (texts.size() > 1) {
                return "more than one message was shown";
            }
        }
        if (reports.size() > maxReports) {
            return "a step wrote more reports than it may";
        }
        if (requiredReport) {
            const std::uint16_t length =
                hidsim::State(*hidsim::DeviceOf(panel->m_hidDevice))->properties.outputReportLength;
            const auto want = PaddedReport(*requiredReport, length);
            if (want.empty() != reports.empty() || (!reports.empty() && reports[0].bytes != want)) {
                return "the command's report is not the one it must write";
            }
            // Only "Set Level" and "Reset (J3 On)" speak of a failed write, and only of one.
            const bool failed = want.empty() || !reports[0].delivered;
            const std::vector<std::wstring> expected =
                failureMessage != nullptr && failed ? std::vector<std::wstring>{failureMessage}
                                                    : std::vector<std::wstring>{};
            if (texts != expected) {
                return "a command's write failure was reported wrongly";
            }
        }
        if (panel->IsDlgButtonChecked(IDC_CONNECT) != 0 &&
            !hidsim::State(*hidsim::DeviceOf(panel->m_hidDevice))->attached) {
            return "the connection outlived its device's removal";
        }
        return {};
    }

    std::size_t m_failedAt = 0;
    std::size_t m_reports = 0;
    std::size_t m_connectedSteps = 0;
    std::size_t m_boxes = 0;
};

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : fallback;
}

TEST_F(SoakTest, RandomStepsKeepEveryInvariant) {
    const std::uint64_t seed = FromEnvironment("DRAVIX_SOAK_SEED", 20261216);
    const std::size_t count = FromEnvironment("DRAVIX_SOAK_STEPS", 2000);
    std::cout << "soak: seed " << seed << ", " << count << " steps" << std::endl;
    const auto steps = MakeSteps(seed, count);
    const std::string broken = Run(steps);
    std::cout << "soak: " << m_connectedSteps << " steps ended connected, " << m_reports
              << " reports written, " << m_boxes << " messages shown" << std::endl;
    if (broken.empty()) {
        return;
    }

    // The run stopped at the first failing step, so every shorter prefix passed: the failing
    // prefix is the shortest, once a replay of it fails again. Then drop single steps while a
    // failure remains, for prefixes short enough to replay that often.
    const std::size_t failedAt = m_failedAt;
    std::vector<SoakStep> failing(steps.begin(), steps.begin() + static_cast<long>(failedAt) + 1);
    const bool reproduced = !Run(failing).empty();
    constexpr std::size_t kMaxReduced = 2000;
    std::string lastBroken = broken;
    for (std::size_t i = failing.size() - 1;
         reproduced && failing.size() <= kMaxReduced && i-- > 0;) {
        std::vector<SoakStep> shorter = failing;
        shorter.erase(shorter.begin() + static_cast<long>(i));
        if (const std::string again = Run(shorter); !again.empty()) {
            failing.assign(shorter.begin(), shorter.begin() + static_cast<long>(m_failedAt) + 1);
            lastBroken = again;
        }
    }
    std::ostringstream report;
    report << "seed " << seed << ": step " << failedAt << " broke: " << broken << "\n"
           << "shortest failing prefix: " << failedAt + 1 << " steps"
           << (reproduced ? "" : " (a replay did not fail again)") << "; reduced to "
           << failing.size() << " steps (" << lastBroken << "), the last of them:\n";
    const std::size_t shown = std::min<std::size_t>(failing.size(), 200);
    for (std::size_t i = failing.size() - shown; i < failing.size(); ++i) {
        report << "  " << Describe(failing[i]) << "\n";
    }
    ADD_FAILURE() << report.str();
}

}  // namespace
