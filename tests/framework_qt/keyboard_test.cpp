// The dialog keyboard under real key presses: Enter, Esc, F1, Alt+F4, the close box, and Tab
// in template order.
#include <QLineEdit>
#include <QWindow>

#include "dialog_fixture.h"

// Named, so that its helpers stay this file's own where a unity build compiles it together
// with the program's other files.
namespace keyboard_test {
namespace {

// Builds one dialog of eight controls, drives it with real key presses and a window close, and
// checks which messages the dialog receives. The parameterised test runs one key per case against
// a freshly opened dialog, while the plain tests cover closing, Tab order and direct calls to
// GetNextDlgTabItem. The ids below tie everything together, since the template, Item(), Widget()
// and the expected command values all use them. Tests that compare messages exactly call Forget()
// just before the action, so that set-up traffic does not count.
enum : int {
    kEdit = 10,
    kSet = 11,
    kConnect = 12,
    kNoTabStop = 13,
    kHidden = 14,
    kDisabled = 15,
    kLast = 16
};

// The order of the entries is the Tab order the tests expect, so moving one changes their results.
// Three controls each fail one condition for a Tab stop: kNoTabStop lacks WS_TABSTOP, kHidden
// lacks WS_VISIBLE and kDisabled has WS_DISABLED.
std::vector<DialogItemTemplate> KeyboardControls(DWORD setType) {
    return {
        Control(ControlClass::Edit, kEdit, L"", 5, 5, 60, 12, WS_TABSTOP | WS_VISIBLE),
        Control(ControlClass::Button, kSet, L"Set", 70, 5, 40, 14,
                setType | WS_TABSTOP | WS_VISIBLE),
        Control(ControlClass::Button, kConnect, L"Connect", 5, 20, 60, 14,
                BS_CHECKBOX | BS_PUSHLIKE | WS_TABSTOP | WS_VISIBLE),
        Control(ControlClass::Button, kNoTabStop, L"Reset", 70, 20, 40, 14,
                BS_PUSHBUTTON | WS_VISIBLE),
        Control(ControlClass::Edit, kHidden, L"", 5, 40, 60, 12, WS_TABSTOP),
        Control(ControlClass::Edit, kDisabled, L"", 5, 55, 60, 12,
                WS_TABSTOP | WS_DISABLED | WS_VISIBLE),
        Control(ControlClass::Static, -1, L"Level", 70, 40, 30, 8, WS_VISIBLE),
        Control(ControlClass::ComboBox, kLast, L"", 5, 70, 60, 40,
                CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE),
    };
}

struct KeyCase {
    const char* name;
    DWORD setType;  ///< BS_DEFPUSHBUTTON makes "Set" the default button
    int focus;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    UINT message;
    // For WM_COMMAND this is a bare id such as IDOK or a Notification(id, code) pair; for
    // WM_SYSCOMMAND it is the system command.
    WPARAM wParam;
};

class DialogKeyTest : public DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, KeyGivesTheDialogsMessage) {
    const KeyCase c = GetParam();
    Open(Template(KeyboardControls(c.setType)));
    ShowActive();
    SetFocus(Item(c.focus));
    // Stops here if the focus did not move, because the result depends on it: with a plain "Set",
    // Enter gives IDOK from kEdit but a click of kSet from kSet itself.
    ASSERT_EQ(GetFocus(), Item(c.focus));
    Forget();
    QTest::keyClick(Widget(c.focus), c.key, c.modifiers);
    // A list of exactly one value, so a message sent twice fails just as a missing one does.
    EXPECT_EQ(Received(c.message), std::vector<WPARAM>{c.wParam});
}

// The Enter cases vary the default button and the focus. A push-like check box does not count as a
// push button, so Enter on kConnect falls through to IDOK. The names become test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(
        KeyCase{"EnterOnEditIsOk", BS_PUSHBUTTON, kEdit, Qt::Key_Return, {}, WM_COMMAND, IDOK},
        KeyCase{"KeypadEnterOnEditIsOk", BS_PUSHBUTTON, kEdit, Qt::Key_Enter, Qt::KeypadModifier,
                WM_COMMAND, IDOK},
        KeyCase{"EnterWithDefaultButtonIsItsId",
                BS_DEFPUSHBUTTON,
                kEdit,
                Qt::Key_Return,
                {},
                WM_COMMAND,
                Notification(kSet, BN_CLICKED)},
        KeyCase{"EnterOnFocusedPushButtonClicksIt",
                BS_PUSHBUTTON,
                kSet,
                Qt::Key_Return,
                {},
                WM_COMMAND,
                Notification(kSet, BN_CLICKED)},
        KeyCase{"EnterOnPushLikeCheckBoxIsOk",
                BS_PUSHBUTTON,
                kConnect,
                Qt::Key_Return,
                {},
                WM_COMMAND,
                IDOK},
        KeyCase{"EnterOnListIsDefault",
                BS_DEFPUSHBUTTON,
                kLast,
                Qt::Key_Return,
                {},
                WM_COMMAND,
                Notification(kSet, BN_CLICKED)},
        KeyCase{"EscapeIsCancel", BS_PUSHBUTTON, kEdit, Qt::Key_Escape, {}, WM_COMMAND, IDCANCEL},
        KeyCase{"F1IsHelp", BS_PUSHBUTTON, kSet, Qt::Key_F1, {}, WM_COMMAND, ID_HELP},
        KeyCase{"AltF4IsClose", BS_PUSHBUTTON, kEdit, Qt::Key_F4, Qt::AltModifier, WM_SYSCOMMAND,
                SC_CLOSE},
        KeyCase{"SpaceOnButtonClicksIt",
                BS_PUSHBUTTON,
                kSet,
                Qt::Key_Space,
                {},
                WM_COMMAND,
                Notification(kSet, BN_CLICKED)}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(DialogTest, CloseBoxAndAltF4AskForCloseWhichCancels) {
    Open(Template(KeyboardControls(BS_PUSHBUTTON)));
    ShowActive();
    const std::vector<WPARAM> cancel{IDCANCEL};
    // Closes through the QWindow, where a close request from the window system arrives, instead of
    // sending the message directly.
    AfxQtWidget(dialog)->windowHandle()->close();
    EXPECT_EQ(Received(WM_SYSCOMMAND), std::vector<WPARAM>{SC_CLOSE});
    EXPECT_EQ(Commands(), cancel);
    // The cancel command alone does not hide the dialog; the Alt+F4 half below relies on it still
    // being open.
    EXPECT_TRUE(AfxQtWidget(dialog)->isVisible());

    Forget();
    SetFocus(Item(kEdit));
    QTest::keyClick(Widget(kEdit), Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(Received(WM_CLOSE).size(), 1u);
    EXPECT_EQ(Commands(), cancel);
}

TEST_F(DialogTest, TabFollowsTemplateOrderSkippingHiddenDisabledAndNonTabStops) {
    Open(Template(KeyboardControls(BS_PUSHBUTTON)));
    ShowActive();
    SetFocus(Item(kEdit));
    std::vector<int> forward;
    for (int i = 0; i < 4; ++i) {
        // The focused widget is looked up again each round, because the previous key moved the
        // focus. From kEdit the four steps reach 11 and 12, pass over 13, 14, 15 and the static
        // text to 16, then wrap round to 10.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward.push_back(GetDlgCtrlID(GetFocus()));
    }
    EXPECT_EQ(forward, (std::vector<int>{kSet, kConnect, kLast, kEdit}));
    std::vector<int> backward;
    for (int i = 0; i < 2; ++i) {
        // Qt reports Shift+Tab as Key_Backtab. Starting again at kEdit, the first step back wraps
        // to kLast.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.push_back(GetDlgCtrlID(GetFocus()));
    }
    EXPECT_EQ(backward, (std::vector<int>{kLast, kConnect}));
    EXPECT_TRUE(Commands().empty());
}

TEST_F(DialogTest, NextTabItemFromTheStartAndWithoutCandidates) {
    Open(Template(KeyboardControls(BS_PUSHBUTTON)));
    // A null start means the search begins outside the list: forward finds the first Tab stop,
    // backward the last.
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, FALSE), Item(kEdit));
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, TRUE), Item(kLast));
    // Visibility is judged at the time of the call: once shown, 14 is the next stop after 12,
    // where it was 16 before.
    ShowWindow(Item(kHidden), SW_SHOW);
    EXPECT_EQ(GetNextDlgTabItem(dialog, Item(kConnect), FALSE), Item(kHidden));
    // With a lone static text there is no Tab stop to find, so the search must end with null and
    // not circle for ever.
    Open(Template({Control(ControlClass::Static, -1, L"Level", 5, 5, 30, 8, WS_VISIBLE)}));
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, FALSE), nullptr);
}

}  // namespace
}  // namespace keyboard_test
