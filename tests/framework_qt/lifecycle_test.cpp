// Windows from creation to destruction: the order of the last messages, destruction from the
// window's own handlers, owned windows, modal runs, placement and focus.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "dialog_fixture.h"

namespace {

// Creates small dialogs and follows them through destruction, modal runs, centring and focus
// changes. Order checks share one mechanism: Log() points the hooks of several recorders at one
// vector, so that messages to different windows fall into a single sequence. Destruction is
// checked on two levels, the handle through IsWindow() and the Qt widget through a QPointer,
// because a widget can outlive its handle until Qt carries out deferred deletes. The modal tests
// queue their actions on zero timers, since RunModalLoop() blocks the test body until the run
// ends.
enum : int { kFirst = 10, kSecond = 11 };

DialogTemplate TwoButtons() {
    return Template({
        Control(ControlClass::Button, kFirst, L"First", 5, 5, 40, 14, WS_TABSTOP | WS_VISIBLE),
        Control(ControlClass::Button, kSecond, L"Second", 50, 5, 40, 14, WS_TABSTOP | WS_VISIBLE),
    });
}

using Delivery = std::pair<HWND, UINT>;

// Replaces whatever `react` the recorder had. The vector is held by reference, so it must live
// until the window's last message; the handle is copied in because the hook is not told which
// window it serves.
void Log(RecordingWindow& recorder, HWND hwnd, std::vector<Delivery>& log) {
    recorder.react = [hwnd, &log](UINT message, WPARAM, LPARAM) {
        if (message == WM_DESTROY || message == WM_NCDESTROY) {
            log.emplace_back(hwnd, message);
        }
    };
}

TEST_F(DialogTest, DestroyTellsTheWindowThenItsChildrenAndNcDestroyTheOtherWayRound) {
    Open(TwoButtons());
    const HWND first = Item(kFirst);
    const HWND second = Item(kSecond);
    RecordingWindow firstRecorder;
    RecordingWindow secondRecorder;
    // The buttons get recorders of their own so that their last messages are logged beside the
    // dialog's.
    firstRecorder.Attach(first);
    secondRecorder.Attach(second);
    std::vector<Delivery> log;
    Log(*window, dialog, log);
    Log(firstRecorder, first, log);
    Log(secondRecorder, second, log);
    const QPointer<QWidget> widget = AfxQtWidget(dialog);

    EXPECT_TRUE(DestroyWindow(dialog));
    // Both buttons get WM_DESTROY before either gets WM_NCDESTROY, so the children are not
    // finished off one at a time.
    EXPECT_EQ(log, (std::vector<Delivery>{{dialog, WM_DESTROY},
                                          {first, WM_DESTROY},
                                          {second, WM_DESTROY},
                                          {first, WM_NCDESTROY},
                                          {second, WM_NCDESTROY},
                                          {dialog, WM_NCDESTROY}}));
    for (HWND hwnd : {dialog, first, second}) {
        EXPECT_FALSE(IsWindow(hwnd));
    }
    // The widget is gone as soon as the call returns, without the test delivering deferred deletes
    // as the click handler test below has to.
    EXPECT_TRUE(widget.isNull());
    // `dialog` still holds the old value; destroying a dead handle is refused. The C++ window
    // object outlives its handle and has it cleared.
    EXPECT_FALSE(DestroyWindow(dialog));
    EXPECT_EQ(window->m_hWnd, nullptr);
}

TEST_F(DialogTest, WindowDestroyedByItsOwnClickHandlerGoesQuietlyAfterTheHandler) {
    Open(TwoButtons());
    ShowActive();
    // Destroys the dialog while the button's own click is still being handled further up the
    // stack.
    window->react = [this](UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_COMMAND && wParam == Notification(kFirst, BN_CLICKED)) {
            DestroyWindow(dialog);
        }
    };
    const QPointer<QPushButton> first = Widget<QPushButton>(kFirst);
    const QPointer<QPushButton> second = Widget<QPushButton>(kSecond);
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_FALSE(IsWindow(dialog));
    // The button must still exist here: Qt goes on using it after the click handler returns, so
    // deleting it inside the handler would leave Qt with a dangling object.
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isHidden() || !first->isVisible());
    // The link from widget to handle is already cut, although the widget itself lives on.
    EXPECT_EQ(AfxQtHandle(first), nullptr);

    // Its widgets live until the loop turns; nothing they do reaches the dead window.
    const std::size_t delivered = window->messages.size();
    second->click();
    EXPECT_EQ(window->messages.size(), delivered);
    // No event loop runs in the test body, so the pending deferred deletes are delivered by hand;
    // the null receiver means those of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST_F(DialogTest, OwnedWindowsGoFirstAndStayUsableWhileTheirOwnerIsDisabled) {
    Open(TwoButtons());
    // Both orders are tried: here the owned window is created under an owner already disabled, and
    // further down the owner is disabled while the owned window exists.
    EnableWindow(dialog, FALSE);
    const HWND owned = CreateDialogIndirect(TwoButtons(), dialog);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(GetParent(owned), dialog);
    EXPECT_TRUE(IsWindowEnabled(owned));
    EXPECT_TRUE(AfxQtWidget(GetDlgItem(owned, kFirst))->isEnabled());
    EnableWindow(dialog, TRUE);
    EnableWindow(dialog, FALSE);
    EXPECT_TRUE(AfxQtWidget(owned)->isEnabled());
    EXPECT_FALSE(AfxQtWidget(dialog)->isEnabled());

    RecordingWindow ownedRecorder;
    ownedRecorder.Attach(owned);
    std::vector<Delivery> log;
    Log(*window, dialog, log);
    Log(ownedRecorder, owned, log);
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(owned));
    // The owned window gets both of its last messages before its owner gets the first.
    EXPECT_EQ(log, (std::vector<Delivery>{{owned, WM_DESTROY},
                                          {owned, WM_NCDESTROY},
                                          {dialog, WM_DESTROY},
                                          {dialog, WM_NCDESTROY}}));
}

TEST_F(DialogTest, OwnTaskbarEntryMeansNoTransientParentButTheOwnerRemains) {
    Open(TwoButtons());
    DialogTemplate separate = TwoButtons();
    // The one difference between the two windows: `apart` asks for its own taskbar entry and so
    // has no Qt parent, while `riding` is a Qt child of the dialog.
    separate.exStyle = WS_EX_APPWINDOW;
    const HWND apart = CreateDialogIndirect(separate, dialog);
    const HWND riding = CreateDialogIndirect(TwoButtons(), dialog);
    EXPECT_EQ(GetParent(apart), dialog);
    EXPECT_EQ(GetParent(riding), dialog);
    EXPECT_EQ(AfxQtWidget(apart)->parentWidget(), nullptr);
    EXPECT_EQ(AfxQtWidget(riding)->parentWidget(), AfxQtWidget(dialog));
    EXPECT_TRUE(AfxQtWidget(apart)->isWindow());
    EXPECT_TRUE(AfxQtWidget(riding)->isWindow());
    // `apart` is outside the dialog's Qt object tree, so Qt's deletion of children cannot end it;
    // the owner relation has to.
    DestroyWindow(dialog);
    EXPECT_FALSE(IsWindow(apart));
    EXPECT_FALSE(IsWindow(riding));
}

TEST(PlatformInitTest, ReusesTheRunningApplicationAndNamesTheProgramFile) {
    QCoreApplication* running = QCoreApplication::instance();
    int argc = 1;
    char name[] = "other";
    char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so a second start has to keep the running one.
    // The argv name "other" must not show up in the module path checked below.
    AfxPlatformInit(argc, argv);
    EXPECT_EQ(QCoreApplication::instance(), running);
    const std::wstring path = AfxGetModuleFileName();
    EXPECT_EQ(path.front(), L'/');
    EXPECT_TRUE(path.ends_with(L"/framework_qt_test"))
        << QString::fromStdWString(path).toStdString();
}

TEST_F(DialogTest, ModalRunsNestAndEachEndsOnItsOwnWindow) {
    Open(TwoButtons());
    const HWND inner = CreateDialogIndirect(TwoButtons(), dialog);
    std::vector<std::string> steps;
    QTimer::singleShot(0, [&] {
        steps.push_back("outer running");
        QTimer::singleShot(0, [&] {
            steps.push_back("inner running");
            EndModalLoop(inner);
        });
        // Blocks inside the outer run's timer callback, so "inner ended" is noted before the outer
        // run is told to end.
        RunModalLoop(inner);
        steps.push_back("inner ended");
        EndModalLoop(dialog);
    });
    RunModalLoop(dialog);
    steps.push_back("outer ended");
    EXPECT_EQ(steps, (std::vector<std::string>{"outer running", "inner running", "inner ended",
                                               "outer ended"}));
    DestroyWindow(inner);
}

TEST_F(DialogTest, DestroyingTheWindowEndsItsModalRun) {
    Open(TwoButtons());
    // Nothing calls EndModalLoop() here. If destruction did not end the run, the test would hang
    // instead of failing.
    QTimer::singleShot(0, [this] { window->DestroyWindow(); });
    RunModalLoop(dialog);
    EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DialogTest, CentreOverAVisibleWindowOrInTheWorkArea) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Open(TwoButtons());
    QWidget* owner = AfxQtWidget(dialog);
    ShowWindow(dialog, SW_SHOW);
    // Moves the owner towards the top left corner, so that centring over it and centring in the
    // work area give different places.
    owner->move(area.topLeft() + QPoint(40, 30));
    const HWND small = CreateDialogIndirect(
        {L"Small", 0, 0, 60, 30, kDialogStyle, 0, L"MS Shell Dlg", 8, {}}, dialog);
    CenterWindow(small, dialog);
    // Halving an odd difference in size rounds, so one pixel is allowed, counted over both axes
    // together.
    EXPECT_LE((AfxQtWidget(small)->frameGeometry().center() - owner->frameGeometry().center())
                  .manhattanLength(),
              1);
    CenterWindow(small, nullptr);
    EXPECT_LE((AfxQtWidget(small)->frameGeometry().center() - area.center()).manhattanLength(), 1);
    DestroyWindow(small);

    // Larger than the work area: kept inside it from the top left.
    const HWND large = CreateDialogIndirect(
        {L"Large", 0, 0, 2000, 2000, kDialogStyle, 0, L"MS Shell Dlg", 8, {}}, dialog);
    CenterWindow(large, dialog);
    EXPECT_EQ(AfxQtWidget(large)->frameGeometry().topLeft(), area.topLeft());
    DestroyWindow(large);
}

TEST_F(DialogTest, SetFocusAnswersTheWindowThatHadIt) {
    Open(TwoButtons());
    // Qt gives a widget the keyboard focus only while its window is active.
    ShowActive();
    SetFocus(Item(kFirst));
    EXPECT_EQ(GetFocus(), Item(kFirst));
    EXPECT_EQ(SetFocus(Item(kSecond)), Item(kFirst));
    EXPECT_EQ(GetFocus(), Item(kSecond));
}

}  // namespace
