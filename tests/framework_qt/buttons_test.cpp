// Buttons under real clicks and under the program's messages: a push-like check box that the
// click does not toggle, automatic radio groups by WS_GROUP, BM_CLICK as a click.
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "dialog_fixture.h"

namespace {

// Builds one dialog of six buttons, shows it, and drives it both with Qt mouse events and with
// window messages. The dialog's recording window procedure collects the WM_COMMAND messages, and
// the tests compare their parameters, in order, with the clicks made. Check states are read back
// with BM_GETCHECK, so a test sees what the program itself would see. The record grows through a
// test until Forget() empties it, so the expected lists cover everything since then.
enum : int { kConnect = 10, kManual = 11, kFirst = 20, kSecond = 21, kOther = 22, kSet = 30 };

// The order of the items matters: a radio group runs from one WS_GROUP control to the next, so
// kFirst and kSecond form one group and kOther starts another, which the WS_GROUP on kSet ends.
DialogTemplate ButtonTemplate() {
    return Template({
        Control(ControlClass::Button, kConnect, L"&Connect", 5, 5, 80, 14,
                BS_CHECKBOX | BS_PUSHLIKE | WS_GROUP | WS_TABSTOP | WS_VISIBLE),
        Control(ControlClass::Button, kManual, L"Switching", 5, 22, 80, 10,
                BS_CHECKBOX | WS_TABSTOP | WS_VISIBLE),
        Control(ControlClass::Button, kFirst, L"First", 5, 40, 60, 10,
                BS_AUTORADIOBUTTON | WS_GROUP | WS_VISIBLE),
        Control(ControlClass::Button, kSecond, L"Second", 5, 52, 60, 10,
                BS_AUTORADIOBUTTON | WS_VISIBLE),
        Control(ControlClass::Button, kOther, L"Other group", 5, 64, 60, 10,
                BS_AUTORADIOBUTTON | WS_GROUP | WS_VISIBLE),
        Control(ControlClass::Button, kSet, L"Set", 100, 5, 40, 14,
                BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE),
    });
}

class ButtonTest : public DialogTest {
protected:
    void SetUp() override {
        Open(ButtonTemplate());
        ShowActive();
    }

    bool Checked(int id) const { return SendMessage(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void Click(int id) { QTest::mouseClick(Widget(id), Qt::LeftButton); }
};

TEST_F(ButtonTest, ClickOnCheckBoxesNotifiesButLeavesTheStateToTheProgram) {
    for (int id : {kConnect, kManual}) {
        // Drops the commands of the previous round, so that the list below holds just this
        // control's two clicks.
        Forget();
        Click(id);
        EXPECT_FALSE(Checked(id));
        SendMessage(Item(id), BM_SETCHECK, BST_CHECKED, 0);
        Click(id);
        // The program checked the box between the clicks. An automatic check box would have been
        // cleared by the second one.
        EXPECT_TRUE(Checked(id));
        EXPECT_EQ(Commands(), (std::vector<WPARAM>{Notification(id, BN_CLICKED),
                                                   Notification(id, BN_CLICKED)}));
    }
}

TEST_F(ButtonTest, PushLikeCheckBoxLooksPressedInWhileChecked) {
    auto* connect = Widget<QPushButton>(kConnect);
    // The pointer is null if the push-like check box is realised as something other than a
    // QPushButton, and it is dereferenced next.
    ASSERT_NE(connect, nullptr);
    const QImage up = connect->grab().toImage();
    SendMessage(Item(kConnect), BM_SETCHECK, BST_CHECKED, 0);
    const QImage pressed = connect->grab().toImage();
    SendMessage(Item(kConnect), BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_NE(pressed, up);
    EXPECT_EQ(connect->grab().toImage(), up);
    // Checking and unchecking by message is the program's own doing and sends no notification.
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ButtonTest, AutoRadioClickChecksItAndClearsOnlyItsOwnGroup) {
    SendMessage(Item(kFirst), BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(Item(kOther), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(Commands().empty());
    Click(kSecond);
    EXPECT_TRUE(Checked(kSecond));
    EXPECT_FALSE(Checked(kFirst));
    EXPECT_TRUE(Checked(kOther));
    // A second click on a checked radio button leaves it checked but still notifies, hence two
    // kSecond entries in the list below.
    Click(kSecond);
    EXPECT_TRUE(Checked(kSecond));
    Click(kOther);
    EXPECT_TRUE(Checked(kSecond));
    EXPECT_TRUE(Checked(kOther));
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{Notification(kSecond, BN_CLICKED),
                                               Notification(kSecond, BN_CLICKED),
                                               Notification(kOther, BN_CLICKED)}));
}

TEST_F(ButtonTest, ButtonClickMessageActsAsAClick) {
    SendMessage(Item(kFirst), BM_CLICK, 0, 0);
    SendMessage(Item(kConnect), BM_CLICK, 0, 0);
    SendMessage(Item(kSet), BM_CLICK, 0, 0);
    EXPECT_TRUE(Checked(kFirst));
    EXPECT_FALSE(Checked(kConnect));
    EXPECT_EQ(Commands(), (std::vector<WPARAM>{Notification(kFirst, BN_CLICKED),
                                               Notification(kConnect, BN_CLICKED),
                                               Notification(kSet, BN_CLICKED)}));
    // A disabled button ignores BM_CLICK: no WM_COMMAND reaches the dialog.
    EnableWindow(Item(kSet), FALSE);
    Forget();
    SendMessage(Item(kSet), BM_CLICK, 0, 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ButtonTest, NotificationNamesTheControlInItsSecondParameter) {
    Click(kSet);
    const std::vector<Message> commands = ReceivedMessages(WM_COMMAND);
    // Stops here unless there is exactly one command, since the lines below index the first.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, Notification(kSet, BN_CLICKED));
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(Item(kSet)));
}

}  // namespace
