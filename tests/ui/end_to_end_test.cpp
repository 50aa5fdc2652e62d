// The panel driven as the operator drives it, with real mouse clicks and key presses, on a
// bench of virtual attenuators.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "framework/qt/qt_window.h"
#include "support/panel_fixture.h"

namespace {

// Input goes to the Qt widgets behind the dialog's controls, so it passes through Qt's own event
// handling, and results are read back through the panel and the simulated bench. Open comes first,
// since the helpers start from the panel's window; ShowActive follows, so that focus and keys
// reach it.
class EndToEndTest : public PanelTest {
protected:
    template <typename W>
    W* Widget(int id) const {
        // The cast gives null when the control's widget is of another class, so W has to match the
        // Qt class behind the id.
        return qobject_cast<W*>(AfxQtWidget(Control(id)));
    }

    /// Opens the device list's popup with a click and picks the entry with the arrow keys and
    /// Enter (the popup ignores a release that follows its opening too closely, as a double
    /// click would).
    void PickDevice(int row) {
        auto* list = Widget<QComboBox>(IDC_DEVICE_LIST);
        ASSERT_NE(list, nullptr);
        QTest::mouseClick(list, Qt::LeftButton);
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
        // The Down presses count from the current entry: from entry 0 to row 1 is one press. A row
        // above the current one gets no press, so Enter would keep the current entry.
        for (int i = list->currentIndex(); i < row; ++i) {
            QTest::keyClick(view, Qt::Key_Down);
        }
        QTest::keyClick(view, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
        // The close-up notification follows once the pick is the current selection.
        QTest::qWait(0);
    }

    void TypeLevel(const QString& text) {
        auto* edit = Widget<QLineEdit>(IDC_LEVEL);
        edit->setFocus();
        // Selecting the old text and deleting it first makes the typed text replace it instead of
        // joining it.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    void ClickButton(int id) { QTest::mouseClick(Widget<QPushButton>(id), Qt::LeftButton); }

    void ShowActive() {
        QWidget* window = AfxQtWidget(panel->m_hWnd);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
};

TEST_F(EndToEndTest, OperatorSetsTheLevelOfTheSecondAttenuator) {
    const auto first = hidsim::Attach("sim://attenuator-1", 65);
    const auto second = hidsim::Attach("sim://attenuator-2", 65);
    Open();
    ShowActive();

    PickDevice(1);
    EXPECT_EQ(Selected(), L"sim://attenuator-2");
    ClickButton(IDC_CONNECT);
    ASSERT_TRUE(Checked(IDC_CONNECT));
    // A pushed look may show in the widget as down or as checked; either is accepted.
    EXPECT_TRUE(Widget<QPushButton>(IDC_CONNECT)->isDown() ||
                Widget<QPushButton>(IDC_CONNECT)->isChecked());

    TypeLevel("1x2");  // the field takes digits only
    EXPECT_EQ(Text(IDC_LEVEL), L"12");
    ClickButton(IDC_SET_LEVEL);

    // The report is as long as the device's 65 bytes: 0x03, then the level with its high byte
    // first, so 12 gives 0x00 0x0C, and zeros to the end.
    std::vector<std::uint8_t> expected(65, 0x00);
    expected[0] = 0x03;
    expected[2] = 0x0C;
    const auto reports = hidsim::Reports(second);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].bytes, expected);
    EXPECT_TRUE(hidsim::Reports(first).empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EndToEndTest, ListFollowsPluggingAndClosingReleasesEverything) {
    hidsim::Attach("sim://attenuator-1");
    const auto second = hidsim::Attach("sim://attenuator-2");
    Open();
    ShowActive();
    PickDevice(1);
    ClickButton(IDC_CONNECT);
    ASSERT_TRUE(Checked(IDC_CONNECT));

    // No events are pumped between this and the checks, so the panel has to have reacted by the
    // time Detach returns.
    hidsim::Detach(second);
    EXPECT_FALSE(Checked(IDC_CONNECT));
    EXPECT_EQ(Text(IDC_CONNECT), L"&Connect");
    EXPECT_TRUE(Widget<QComboBox>(IDC_DEVICE_LIST)->isEnabled());
    EXPECT_FALSE(Widget<QPushButton>(IDC_SET_LEVEL)->isEnabled());
    EXPECT_EQ(ListEntries(), std::vector<std::wstring>{L"sim://attenuator-1"});

    const auto third = hidsim::Attach("sim://attenuator-3");
    EXPECT_EQ(ListEntries(),
              (std::vector<std::wstring>{L"sim://attenuator-1", L"sim://attenuator-3"}));

    // With the second attenuator gone, row 1 is now the third one.
    PickDevice(1);
    ClickButton(IDC_CONNECT);
    ASSERT_EQ(hidsim::DeviceOf(panel->m_hidDevice), third);

    AfxQtWidget(panel->m_hWnd)->close();  // the close box
    EXPECT_EQ(panel->GetDialogResult(), IDCANCEL);
    EXPECT_EQ(hidsim::LiveHandles(), 0u);
    EXPECT_EQ(panel->m_hDevNotify, nullptr);
    // Counted after the close: a panel still listening for devices would enumerate again on the
    // next attach and raise the number.
    const auto enumerations = hidsim::Calls().numHidDevices;
    hidsim::Attach("sim://attenuator-4");
    EXPECT_EQ(hidsim::Calls().numHidDevices, enumerations);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(EndToEndTest, EnterOnSetLevelClicksItAndEnterOnTheFieldEndsTheDialog) {
    // Three bytes just hold the 0x03 and the two level bytes, so the report has no padding.
    const auto device = hidsim::Attach("sim://attenuator-1", 3);
    Open();
    ShowActive();
    ClickButton(IDC_CONNECT);
    TypeLevel("7");
    Widget<QPushButton>(IDC_SET_LEVEL)->setFocus();
    QTest::keyClick(Widget<QPushButton>(IDC_SET_LEVEL), Qt::Key_Return);
    ASSERT_EQ(hidsim::Reports(device).size(), 1u);
    EXPECT_EQ(hidsim::Reports(device)[0].bytes, (std::vector<std::uint8_t>{0x03, 0x00, 0x07}));

    // The report count stays at one, which shows that Enter in the field ends the dialog without
    // setting the level again.
    QTest::keyClick(Widget<QLineEdit>(IDC_LEVEL), Qt::Key_Return);
    EXPECT_EQ(panel->GetDialogResult(), IDOK);
    EXPECT_EQ(hidsim::Reports(device).size(), 1u);
}

TEST_F(EndToEndTest, EscapeClosesWithAnInvalidLevelAndNoMessage) {
    Open();
    ShowActive();
    TypeLevel("99");
    QTest::keyClick(Widget<QLineEdit>(IDC_LEVEL), Qt::Key_Escape);
    EXPECT_EQ(panel->GetDialogResult(), IDCANCEL);
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
