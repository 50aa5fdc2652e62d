// The window menu: its items, opening it with a right click or Alt+Space, and the system
// command that choosing an item sends.
#include <QMenu>
#include <QTimer>
#include <QWindow>

#include "dialog_fixture.h"

namespace {

// Opens the dialog's window menu with real input and checks its items and the WM_SYSCOMMAND that a
// choice sends. SetUp() adds a separator and one command of the program's own to the platform's
// menu. WithMenu() carries most tests: it starts a polling timer, runs the action that opens the
// menu, and lets the timer note the items and act on them, even while the popup's own loop blocks
// the caller. Tests clear the record before opening, so that what is received stems from the menu.
inline constexpr UINT kAbout = 0x0010;
enum : int { kGroup = 10, kLabel = 11, kEdit = 12 };

struct SeenItem {
    QString text;
    bool enabled;
    // Lets whole menus be compared as vectors, by text and enabled state together.
    bool operator==(const SeenItem&) const = default;
};

class SystemMenuTest : public DialogTest {
protected:
    void SetUp() override {
        Open(Template(
            {
                Control(ControlClass::Button, kGroup, L"Range", 5, 5, 150, 60,
                        BS_GROUPBOX | WS_VISIBLE),
                Control(ControlClass::Static, kLabel, L"Level", 10, 20, 30, 8, WS_VISIBLE),
                Control(ControlClass::Edit, kEdit, L"", 50, 20, 60, 12, WS_TABSTOP | WS_VISIBLE),
            },
            kDialogStyle | WS_MINIMIZEBOX));
        HMENU menu = GetSystemMenu(dialog, FALSE);
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        // kAbout lies below 0xF000, where the system's own commands begin, and its low four bits
        // are zero, since WM_SYSCOMMAND reserves those.
        AppendMenu(menu, MF_STRING, kAbout, L"&About Bench...");
        ShowActive();
    }

    /// Runs `open`; when a popup menu shows, notes its items and clicks the one titled
    /// `choose`, or closes it with Esc when `choose` is empty.
    std::vector<SeenItem> WithMenu(const std::function<void()>& open, const QString& choose) {
        std::vector<SeenItem> seen;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // No popup yet; the timer stays active and looks again at the next tick.
            if (menu == nullptr) {
                return;
            }
            // Stopped before the menu is touched, so that one popup is noted and acted on once.
            poll.stop();
            QAction* target = nullptr;
            for (QAction* action : menu->actions()) {
                // Separators are left out, which is why a menu of six entries is seen as four
                // items.
                if (!action->isSeparator()) {
                    seen.push_back({action->text(), action->isEnabled()});
                }
                if (action->text() == choose) {
                    target = action;
                }
            }
            if (target != nullptr) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
            } else {
                QTest::keyClick(menu, Qt::Key_Escape);
            }
        });
        poll.start();
        open();
        // The opening action may return before the timer has seen the menu, so events are
        // processed until it has. If no menu appears, the wait times out and the check fails.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !poll.isActive(); }));
        return seen;
    }

    void RightClick(QPoint at) {
        // The click goes to the QWindow and not to a chosen widget, so Qt itself finds the control
        // under the point, as it does for real input.
        QTest::mouseClick(AfxQtWidget(dialog)->windowHandle(), Qt::RightButton, {}, at);
    }
    // geometry() is relative to the parent widget, so the point suits RightClick() for controls
    // placed directly in the dialog.
    QPoint CentreOf(int id) const { return Widget(id)->geometry().center(); }
};

// The menu of a window that is not minimized, without separators: Restore is the one item
// disabled.
const std::vector<SeenItem> kWindowMenu = {
    {QStringLiteral("&Restore"), false},
    {QStringLiteral("Mi&nimize"), true},
    {QStringLiteral("&Close\tAlt+F4"), true},
    {QStringLiteral("&About Bench..."), true},
};

TEST_F(SystemMenuTest, MenuHoldsThePlatformItemsThenTheProgramsOwn) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 6);
    // The two zeros are the separators: the platform's own before Close and the one SetUp() added
    // before kAbout.
    const std::vector<UINT> ids = {SC_RESTORE, SC_MINIMIZE, 0, SC_CLOSE, 0, kAbout};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(GetMenuItemID(menu, i), ids[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(GetMenuString(menu, 3), L"&Close\tAlt+F4");
    EXPECT_EQ(GetMenuString(menu, 5), L"&About Bench...");
    // Asking again returns the same menu, so the program's additions are kept.
    EXPECT_EQ(GetSystemMenu(dialog, FALSE), menu);
}

TEST_F(SystemMenuTest, WindowWithoutSystemMenuStyleHasNone) {
    // Replaces the dialog from SetUp() by one whose style lacks WS_SYSMENU.
    Open(Template({}, WS_POPUP | WS_CAPTION | DS_SETFONT));
    EXPECT_EQ(GetSystemMenu(dialog, FALSE), nullptr);
}

struct OpenCase {
    const char* name;
    int over;  ///< control under the right click; 0 for bare dialog
};

class RightClickTest : public SystemMenuTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RightClickTest, RightClickOpensTheWindowMenuAndChoosingSendsItsCommand) {
    const OpenCase c = GetParam();
    // Bare dialog is clicked three pixels in from the bottom right corner.
    const QPoint at =
        c.over != 0 ? CentreOf(c.over)
                    : QPoint(AfxQtWidget(dialog)->width() - 3, AfxQtWidget(dialog)->height() - 3);
    Forget();
    EXPECT_EQ(WithMenu([&] { RightClick(at); }, QStringLiteral("&About Bench...")), kWindowMenu);
    EXPECT_EQ(Received(WM_SYSCOMMAND), std::vector<WPARAM>{kAbout});
}

INSTANTIATE_TEST_SUITE_P(Places, RightClickTest,
                         ::testing::Values(OpenCase{"Dialog", 0}, OpenCase{"Static", kLabel},
                                           OpenCase{"GroupBox", kGroup}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemMenuTest, RightClickOnAnEditOpensTheEditsOwnMenu) {
    Forget();
    const auto seen = WithMenu([&] { RightClick(CentreOf(kEdit)); }, QString());
    EXPECT_FALSE(seen.empty());
    // The window menu's Close item must be missing, which shows that this popup is a different
    // menu.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), kWindowMenu[2]), seen.end());
    EXPECT_TRUE(Received(WM_SYSCOMMAND).empty());
}

TEST_F(SystemMenuTest, AltSpaceOpensItAndClosePassesThroughCancel) {
    SetFocus(Item(kEdit));
    Forget();
    const auto seen =
        WithMenu([&] { QTest::keyClick(Widget(kEdit), Qt::Key_Space, Qt::AltModifier); },
                 QStringLiteral("&Close\tAlt+F4"));
    EXPECT_EQ(seen, kWindowMenu);
    EXPECT_EQ(Received(WM_SYSCOMMAND), std::vector<WPARAM>{SC_CLOSE});
    EXPECT_EQ(Commands(), std::vector<WPARAM>{IDCANCEL});
    // Alt+Space must not also type a space into the edit that had the focus.
    EXPECT_EQ(Widget(kEdit)->property("text").toString(), QString());
}

TEST_F(SystemMenuTest, WindowDestroyedWhileItsMenuIsOpenGoesQuietly) {
    // Kept separately, because the handle no longer leads to the widget once the window is
    // destroyed.
    const QPointer<QWidget> widget = AfxQtWidget(dialog);
    Forget();
    WithMenu(
        [&] {
            // Queued instead of called, so that the window is destroyed from an event loop and not
            // before the right click is sent.
            QTimer::singleShot(0, [this] { DestroyWindow(dialog); });
            RightClick(CentreOf(kLabel));
        },
        QStringLiteral("&Close\tAlt+F4"));
    EXPECT_FALSE(IsWindow(dialog));
    // Close was the item asked for, yet a destroyed window must receive no command.
    EXPECT_TRUE(Received(WM_SYSCOMMAND).empty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(widget.isNull());
}

TEST_F(SystemMenuTest, RestoreIsOfferedOnlyWhileMinimized) {
    SendMessage(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(IsIconic(dialog));
    Forget();
    const auto seen = WithMenu([&] { RightClick(CentreOf(kLabel)); }, QStringLiteral("&Restore"));
    // Must hold before the items are indexed below.
    ASSERT_EQ(seen.size(), kWindowMenu.size());
    EXPECT_TRUE(seen[0].enabled);
    EXPECT_FALSE(seen[1].enabled);
    EXPECT_EQ(Received(WM_SYSCOMMAND), std::vector<WPARAM>{SC_RESTORE});
    // The command is carried out as well as sent: the window is no longer minimized.
    EXPECT_FALSE(IsIconic(dialog));
}

TEST_F(SystemMenuTest, GrayedItemShowsDisabledAndEnablingGivesItsCommandBack) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    // The return value is the item's previous state, so graying reports MF_ENABLED here and
    // enabling reports MF_GRAYED further down.
    EXPECT_EQ(EnableMenuItem(menu, kAbout, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(menu, kAbout, MF_BYCOMMAND), MF_GRAYED);
    // No item has this id; both calls report that as -1 cast to UINT.
    EXPECT_EQ(EnableMenuItem(menu, 0x7770, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(-1));
    EXPECT_EQ(GetMenuState(menu, 0x7770, MF_BYCOMMAND), static_cast<UINT>(-1));

    std::vector<SeenItem> grayed = kWindowMenu;
    grayed.back().enabled = false;
    Forget();
    EXPECT_EQ(WithMenu([&] { RightClick(CentreOf(kLabel)); }, QString()), grayed);
    EXPECT_TRUE(Received(WM_SYSCOMMAND).empty());

    EXPECT_EQ(EnableMenuItem(menu, kAbout, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(WithMenu([&] { RightClick(CentreOf(kLabel)); }, QStringLiteral("&About Bench...")),
              kWindowMenu);
    // The record was last cleared before the grayed menu was opened, so this one command is all
    // that both openings sent.
    EXPECT_EQ(Received(WM_SYSCOMMAND), std::vector<WPARAM>{kAbout});
}

}  // namespace
