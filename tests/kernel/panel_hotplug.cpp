// The panel over the real HID library and the system's own device source, in the test kernel:
//
//   kernel_panel_hotplug uhid|usb daemon|no-daemon
//
// The device list follows plugging and unplugging only through device-interface notifications
// (nothing polls), so a list that changes after a plug proves that the arrival reached the
// window; the open device closing itself on its unplug proves that the removal named it.
// The second argument says whether a udev daemon runs, which decides the notice on standard
// error.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/hid_device.h"
#include "framework/device_notify.h"
#include "framework/qt/udev/udev_watcher.h"
#include "framework/resources.h"
#include "framework/win_app.h"
#include "kernel/attenuator_process.h"
#include "kernel/guest_check.h"
#include "res/program_resources.h"
#include "res/resource.h"
#include "support/message_box_recorder.h"
#include "ui/hid_zovant_dlg.h"

namespace {

using namespace std::chrono_literals;

// Starts the system device source with standard error captured, builds a real panel dialog, then
// plugs and unplugs two attenuator processes around it. After each step WaitFor runs the Qt event
// loop until the panel's own controls, the device list and the Connect button, show the expected
// state. The steps build on each other: the source runs before the panel exists, and the first
// device is connected before the second arrives. The program's exit status comes from the recorded
// checks.
constexpr int kEventTimeoutMs = 15000;

// Runs the event loop until `done` holds; the elapsed milliseconds, or -1 on a time-out.
qint64 WaitFor(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    // WaitForMoreEvents may block as long as nothing happens. This repeating timer wakes it every
    // 20 ms, so that both the condition and the time-out are tested again.
    QTimer tick;
    tick.start(20);
    // The condition is tested before the clock, so one that already holds returns at once without
    // handling an event, and one that comes true during the last pass still counts, even at 15010
    // ms.
    while (!done()) {
        if (elapsed.elapsed() > kEventTimeoutMs) {
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return elapsed.elapsed();
}

// Standard error of `start`, read back from a file it was sent to.
std::string CaptureStandardError(const std::function<void()>& start) {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const char* const file = "/tmp/device-source-stderr";
    const int capture = open(file, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Replacing the descriptor, not the stream, also catches text that a library writes without
    // going through stdio.
    dup2(capture, STDERR_FILENO);
    start();
    // Flushed before the descriptor is put back, or buffered text would go to the real standard
    // error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    char chunk[256];
    // Both descriptors share one file offset, which the writes left at the end. Without the rewind
    // the first read would return nothing.
    lseek(capture, 0, SEEK_SET);
    for (ssize_t got; (got = read(capture, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(capture);
    return text;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class Panel {
public:
    Panel() : panel_(std::make_unique<CHID_ZovantDlg>()) {
        app_.m_pMainWnd = panel_.get();
        created_ = panel_->Create();
    }
    ~Panel() {
        // There is no window if creation failed or the dialog is already destroyed. The window has
        // to go while the dialog object still lives, which is until this body ends.
        if (panel_->m_hWnd != nullptr) {
            panel_->DestroyWindow();
        }
        app_.m_pMainWnd = nullptr;
    }

    bool Created() const { return created_; }

    std::size_t Entries() const {
        return static_cast<std::size_t>(panel_->m_comboDevices.GetCount());
    }

    // Read from the button and not from the device, so a disconnect counts only once the user
    // could see it.
    bool Connected() const { return panel_->IsDlgButtonChecked(IDC_CONNECT) != 0; }

    // SendMessage returns after the handler has run, so a caller can check the outcome on the next
    // line. The control's id travels in the low word and the notification code in the high word.
    void Click(int id) {
        SendMessage(panel_->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(panel_->m_hWnd, id)));
    }

    void SetLevelText(const std::wstring& text) {
        SendMessage(GetDlgItem(panel_->m_hWnd, IDC_LEVEL), WM_SETTEXT, 0,
                    reinterpret_cast<LPARAM>(text.c_str()));
    }

    void Select(int index) { panel_->m_comboDevices.SetCurSel(index); }

    std::vector<std::wstring> BoxTexts() const { return boxes_.Texts(); }

private:
    // The order of these members matters: the application and the recorder are constructed before
    // the dialog and destroyed after it.
    CWinApp app_{L"dravix"};
    MessageBoxRecorder boxes_;
    std::unique_ptr<CHID_ZovantDlg> panel_;
    bool created_ = false;
};

void FollowsPlugging(Check& check, DeviceKind kind, bool daemon) {
    BOOL started = FALSE;
    // Only the start is captured, so later output cannot disturb the count of notices. The result
    // leaves through a captured variable because the capture itself returns the text.
    const std::string said =
        CaptureStandardError([&] { started = AfxStartSystemDeviceSource(kHidInterfaceClassGuid); });
    if (!check.Expect(started != FALSE, "the system device source did not start")) {
        return;
    }
    // Without a daemon exactly one notice is expected, so a repeated notice fails as well as a
    // missing one.
    check.Expect(Occurrences(said, platform::kNoUdevDaemonNotice) == (daemon ? 0u : 1u),
                 std::string("standard error at start was '") + said + "'");

    // Created before anything is plugged in, so the empty list is the baseline for the counts 1,
    // 2, 1 and 0 that follow.
    Panel panel;
    if (!check.Expect(panel.Created(), "the panel was not created") ||
        !check.Expect(panel.Entries() == 0, "the list is not empty at start")) {
        return;
    }
    auto first = AttenuatorProcess::Plug(kind, 0);
    check.Expect(first != nullptr, "the first attenuator did not come up");
    const qint64 arrival = WaitFor([&] { return panel.Entries() == 1; });
    if (!check.Expect(arrival >= 0, "the list did not follow the arrival")) {
        return;
    }
    check.Info("the arrival reached the list " + std::to_string(arrival) +
               " ms after the device was up");

    panel.Select(0);
    panel.Click(IDC_CONNECT);
    if (!check.Expect(panel.Connected(), "connecting to the new attenuator failed")) {
        return;
    }
    panel.SetLevelText(L"12");
    panel.Click(IDC_SET_LEVEL);
    const auto received = first->NextReport(5s);
    // The report is compared whole: level 12 must appear as 0x0C in the third of nine bytes. If no
    // report comes within five seconds the comparison is false and the message shows an empty one.
    check.Expect(received == std::vector<std::uint8_t>{0x03, 0x00, 0x0C, 0, 0, 0, 0, 0, 0},
                 "Set Level 12 reached the device as " +
                     Hex(received.value_or(std::vector<std::uint8_t>{})));

    auto second = AttenuatorProcess::Plug(kind, 1);
    check.Expect(second != nullptr, "the second attenuator did not come up");
    check.Expect(WaitFor([&] { return panel.Entries() == 2; }) >= 0,
                 "the list did not follow the second arrival");
    check.Expect(panel.Connected(), "another device's arrival disconnected the panel");

    first->Unplug();
    // Both effects are awaited together, since the button and the list need not change in the same
    // pass of the event loop. The one entry left is the second attenuator.
    const qint64 removal = WaitFor([&] { return !panel.Connected() && panel.Entries() == 1; });
    check.Expect(removal >= 0, "unplugging the open attenuator did not disconnect the panel");
    check.Info("the removal disconnected the panel " + std::to_string(removal) +
               " ms after the device was gone");
    second->Unplug();
    check.Expect(WaitFor([&] { return panel.Entries() == 0; }) >= 0,
                 "the list did not follow the last removal");
    check.Expect(panel.BoxTexts().empty(), "the panel showed a message box");
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A wrong number of arguments leaves both names empty, which then fail the same test as a
    // misspelled name.
    const std::string kindName = argc == 3 ? argv[1] : "";
    const std::string daemonName = argc == 3 ? argv[2] : "";
    if ((kindName != "uhid" && kindName != "usb") ||
        (daemonName != "daemon" && daemonName != "no-daemon")) {
        std::fprintf(stderr, "usage: kernel_panel_hotplug uhid|usb daemon|no-daemon\n");
        return 2;
    }
    // A count of one hides this program's own arguments from Qt. QApplication keeps a reference to
    // the count, so the variable must outlive it.
    int qtArgc = 1;
    QApplication qt(qtArgc, argv);
    AfxSetProgramResources(ProgramResources());
    const DeviceKind kind = kindName == "uhid" ? DeviceKind::kUhid : DeviceKind::kUsb;
    const bool daemon = daemonName == "daemon";
    CheckRun run;
    run.Run(
        kindName + " panel follows plugging, " + (daemon ? "with" : "without") + " a udev daemon",
        [&](Check& c) { FollowsPlugging(c, kind, daemon); });
    return run.ExitStatus();
}
