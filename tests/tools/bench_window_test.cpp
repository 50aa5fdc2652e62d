// The bench window follows the bench, and its controls act on it: driven with real clicks and
// key presses on the window shown offscreen.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_window.h"
#include "bench/state_text.h"
#include "device/output_reports.h"
#include "hidlib_sim/bench_fixture.h"

namespace {

// Fixture for tests that prepare the bench, call Open, and then compare the window's widgets with
// the bench's state. Widgets are found by object name, so those names must stay in step with the
// ones the window gives them.
class BenchWindowTest : public BenchTest {
protected:
    // The window goes first, so that it no longer exists while the handles are closed and the base
    // fixture tears down.
    void TearDown() override {
        window.reset();
        for (DeviceHandle handle : handles) {
            HidDevice_Close(handle);
        }
        BenchTest::TearDown();
    }

    // Not part of SetUp, because tests differ in what is on the bench before the window opens.
    // Waiting for activation matters to tests that type, since key input depends on focus.
    void Open() {
        window = std::make_unique<BenchWindow>(std::chrono::steady_clock::now());
        window->resize(1000, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    /// An open handle on the attenuator at `index` of a fresh snapshot, closed after the test.
    DeviceHandle Handle(std::uint32_t index) {
        // The snapshot is taken anew on each call, so an index counts the devices attached at that
        // moment.
        CountAttenuators();
        handles.push_back(OpenAt(index));
        return handles.back();
    }

    // Each device has a group box named after its id, such as "device-2" for id 2; the result is
    // null when there is none.
    QGroupBox* Panel(hidsim::DeviceId device) const {
        return window->findChild<QGroupBox*>(QStringLiteral("device-%1").arg(device));
    }

    // Looks only inside the device's own group box, since the same control names recur in each
    // one. Null means that the box, or a child of that name and type, was not found.
    template <typename W>
    W* Control(hidsim::DeviceId device, const char* name) const {
        QGroupBox* panel = Panel(device);
        return panel == nullptr ? nullptr : panel->findChild<W*>(name);
    }

    // A missing label gives a placeholder text, so the comparison fails with a readable message
    // instead of a null dereference.
    QString Label(hidsim::DeviceId device, const char* name) const {
        auto* label = Control<QLabel>(device, name);
        return label == nullptr ? QStringLiteral("<no label>") : label->text();
    }

    // QAbstractButton covers both the push buttons and the fault check boxes. The assertion ends
    // only this helper, not the calling test.
    void Click(hidsim::DeviceId device, const char* name) {
        auto* button = Control<QAbstractButton>(device, name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    /// The log's lines once it holds at least `expected` (reports reach it in batches).
    QStringList LogLines(qsizetype expected) const {
        const auto lines = [this] {
            return window->findChild<QPlainTextEdit*>("reportLog")
                ->toPlainText()
                .split('\n', Qt::SkipEmptyParts);
        };
        // The outcome of the wait is dropped on purpose: on time-out the lines so far are
        // returned, and the caller's check of the count reports the shortage.
        static_cast<void>(QTest::qWaitFor([&] { return lines().size() >= expected; }));
        return lines();
    }

    std::unique_ptr<BenchWindow> window;
    std::vector<DeviceHandle> handles;
};

// Everything happens on the bench before the window exists, so the window has to read the present
// state, not just follow later events. The two devices differ in length, plug state and faults,
// which shows up any mix-up between rows.
TEST_F(BenchWindowTest, ShowsTheBenchAsItIsWhenOpened) {
    const hidsim::DeviceId first = hidsim::Attach("sim://attenuator-1", 9);
    const hidsim::DeviceId second = hidsim::Attach("sim://attenuator-2", 17);
    ASSERT_TRUE(WriteLevel(Handle(0), 12));
    hidsim::SetFaults(second, FaultsOf({&hidsim::Faults::failClose}));
    hidsim::Detach(second);
    Open();

    EXPECT_TRUE(window->windowTitle().contains("no hardware"));
    ASSERT_NE(Panel(first), nullptr);
    EXPECT_EQ(Panel(first)->title(), "sim://attenuator-1");
    EXPECT_EQ(Label(first, "status"), "plugged in");
    EXPECT_EQ(Control<QPushButton>(first, "plug")->text(), "Unplug");
    EXPECT_EQ(Control<QSpinBox>(first, "reportLength")->value(), 9);
    EXPECT_EQ(Label(first, "level"), "12 dB");

    ASSERT_NE(Panel(second), nullptr);
    EXPECT_EQ(Label(second, "status"), "unplugged");
    EXPECT_EQ(Control<QPushButton>(second, "plug")->text(), "Plug in");
    EXPECT_EQ(Control<QSpinBox>(second, "reportLength")->value(), 17);
    EXPECT_TRUE(Control<QCheckBox>(second, "failClose")->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(second, "failWrite")->isChecked());

    // The write made before the window opened is in the log too: 03 00 0C and six zero bytes fill
    // the report length of 9.
    const QStringList log = LogLines(1);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].endsWith(" sim://attenuator-1 03 00 0C 00 00 00 00 00 00"))
        << log[0].toStdString();
}

TEST_F(BenchWindowTest, AddsARowForEveryAttenuatorPluggedIn) {
    hidsim::AttachAttenuator();
    Open();

    QTest::mouseClick(window->findChild<QPushButton*>("addAttenuator"), Qt::LeftButton);
    ASSERT_EQ(hidsim::Devices().size(), 2u);
    const hidsim::DeviceId added = hidsim::Devices().back();
    ASSERT_NE(Panel(added), nullptr);
    EXPECT_EQ(Panel(added)->title(), QString::fromStdString(hidsim::DefaultPath(added)));
    EXPECT_EQ(Label(added, "status"), "plugged in");

    // Attached directly on the bench, without the window's button; the row must be there as soon
    // as the call returns.
    const hidsim::DeviceId fromElsewhere = hidsim::AttachAttenuator();
    EXPECT_NE(Panel(fromElsewhere), nullptr);

    hidsim::Detach(added);
    hidsim::Reattach(added);
    // Three rows are the initial device, the one added by button and the one attached directly.
    // Unplugging and replugging must reuse a row, not add a fourth.
    EXPECT_EQ(window->findChildren<QGroupBox*>().size(), 3);
}

TEST_F(BenchWindowTest, ShowsWhatEachDeviceReceivedAndLogsEveryWrite) {
    const hidsim::DeviceId quiet = hidsim::Attach("sim://attenuator-1", 9);
    const hidsim::DeviceId target = hidsim::Attach("sim://attenuator-2", 9);
    Open();
    // Index 1 is the second device attached, the target; the quiet one gets no write and must keep
    // its "nothing received" text.
    DeviceHandle handle = Handle(1);

    ASSERT_TRUE(WriteLevel(handle, 12));
    EXPECT_EQ(Label(target, "level"), "12 dB");
    EXPECT_EQ(Label(quiet, "level"), QString::fromUtf8(kNothingReceived));
    ASSERT_TRUE(WriteStepPattern(handle, 3));
    // Three steps appear as three 00 bytes, followed by FF in the other five of the eight pattern
    // bytes.
    EXPECT_EQ(Label(target, "stepPattern"), "00 00 00 FF FF FF FF FF (3 steps)");
    ASSERT_TRUE(WriteSwitching(handle, true));
    EXPECT_EQ(Label(target, "switching"), "on");

    // A failed write must leave the level shown at 12 dB, yet still be logged with its reason; the
    // refused level 20 is the 14 in hexadecimal there.
    hidsim::SetFaults(target, FaultsOf({&hidsim::Faults::failWrite}));
    EXPECT_FALSE(WriteLevel(handle, 20));
    EXPECT_EQ(Label(target, "level"), "12 dB");

    // Four writes were attempted: level, step pattern, switching and the refused level. The labels
    // were read at once, but the log fills in batches and needs the wait.
    const QStringList log = LogLines(4);
    ASSERT_EQ(log.size(), 4);
    EXPECT_TRUE(log[0].endsWith(" sim://attenuator-2 03 00 0C 00 00 00 00 00 00"))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].endsWith(" sim://attenuator-2 01 00 00 00 FF FF FF FF FF"))
        << log[1].toStdString();
    EXPECT_TRUE(
        log[3].endsWith(" sim://attenuator-2 [not delivered: write fault] 03 00 14 00 00 "
                        "00 00 00 00"))
        << log[3].toStdString();
}

// Pairs a check box's object name with the fault flag it controls; the member pointer lets one
// test body read and set whichever flag the case names.
struct FaultBoxCase {
    const char* box;
    bool hidsim::Faults::*fault;
};

// The box names also become the test name suffixes, so they must be unique and valid in a
// GoogleTest name.
const std::array<FaultBoxCase, 4> kFaultBoxes = {{
    {"unreadablePath", &hidsim::Faults::unreadablePath},
    {"failOpen", &hidsim::Faults::failOpen},
    {"failClose", &hidsim::Faults::failClose},
    {"failWrite", &hidsim::Faults::failWrite},
}};

class FaultBoxTest : public BenchWindowTest, public ::testing::WithParamInterface<FaultBoxCase> {};

// The device starts with failClose set, so a click that overwrote the other faults would be
// noticed. For failOpen, the first click must give failClose and failOpen together; for failClose
// itself, whose box starts checked, it must leave no fault. The second click restores the start in
// each case.
TEST_P(FaultBoxTest, SetsAndClearsTheFaultOfItsDeviceOnly) {
    const FaultBoxCase& c = GetParam();
    const hidsim::DeviceId other = hidsim::AttachAttenuator();
    const hidsim::DeviceId device = hidsim::AttachAttenuator();
    hidsim::SetFaults(device, FaultsOf({&hidsim::Faults::failClose}));
    Open();
    const bool before = c.fault == &hidsim::Faults::failClose;

    Click(device, c.box);
    hidsim::Faults expected = FaultsOf({&hidsim::Faults::failClose});
    expected.*c.fault = !before;
    EXPECT_EQ(hidsim::State(device)->faults, expected);
    EXPECT_EQ(hidsim::State(other)->faults, hidsim::Faults{});
    EXPECT_EQ(Control<QCheckBox>(device, c.box)->isChecked(), !before);

    Click(device, c.box);
    EXPECT_EQ(hidsim::State(device)->faults, FaultsOf({&hidsim::Faults::failClose}));

    // Now the other direction: the fault is set on the bench, and the box must follow on this
    // device's row alone.
    hidsim::SetFaults(device, FaultsOf({c.fault}));
    EXPECT_TRUE(Control<QCheckBox>(device, c.box)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(other, c.box)->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Boxes, FaultBoxTest, ::testing::ValuesIn(kFaultBoxes),
                         [](const auto& info) { return info.param.box; });

// One button does both jobs, so its text must change with the plug state and name the next action.
TEST_F(BenchWindowTest, PlugButtonUnplugsAndPlugsBackIn) {
    const hidsim::DeviceId device = hidsim::AttachAttenuator();
    Open();

    Click(device, "plug");
    EXPECT_FALSE(hidsim::State(device)->attached);
    EXPECT_EQ(Label(device, "status"), "unplugged");
    EXPECT_EQ(Control<QPushButton>(device, "plug")->text(), "Plug in");

    Click(device, "plug");
    EXPECT_TRUE(hidsim::State(device)->attached);
    EXPECT_EQ(Label(device, "status"), "plugged in");
    EXPECT_EQ(Control<QPushButton>(device, "plug")->text(), "Unplug");
}

TEST_F(BenchWindowTest, ReportLengthIsSetWhenTheTypedValueIsEntered) {
    const hidsim::DeviceId device = hidsim::AttachAttenuator();
    Open();
    int settingsChanges = 0;
    // Counts settings events to tell how often the window writes to the bench, which the final
    // value alone would not show.
    const int observer = hidsim::AddObserver([&](const hidsim::Event& event) {
        settingsChanges += event.kind == hidsim::EventKind::SettingsChanged ? 1 : 0;
    });

    auto* length = Control<QSpinBox>(device, "reportLength");
    ASSERT_NE(length, nullptr);
    length->setFocus();
    // With the old value selected, the typed digits replace it instead of being added to it.
    length->selectAll();
    QTest::keyClicks(length, "17");
    // Applying each keystroke would set a length of 1 on the way to 17, so nothing may change
    // before Return.
    EXPECT_EQ(settingsChanges, 0);
    QTest::keyClick(length, Qt::Key_Return);
    EXPECT_EQ(hidsim::State(device)->properties.outputReportLength, 17);
    EXPECT_EQ(settingsChanges, 1);

    // A change made on the bench updates the spin box, and the count rises by just one: the box
    // must not write the value back as a second change.
    hidsim::SetOutputReportLength(device, 9);
    EXPECT_EQ(length->value(), 9);
    EXPECT_EQ(settingsChanges, 2);
    // The observer holds a reference to a local counter, so it is removed before the function
    // returns.
    hidsim::RemoveObserver(observer);
}

}  // namespace
