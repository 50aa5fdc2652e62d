// Drop-down lists: the list's messages, and the notifications around the operator's use of the
// popup.
#include <QAbstractItemView>
#include <QComboBox>

#include "dialog_fixture.h"

namespace {

// Exercises a single drop-down list, through CB_ messages as the program would and through Qt
// mouse and key events as the operator would. Each test compares the CBN_ codes the dialog
// received, in order, and often also the list's state at the moment a handler runs. Handlers are
// installed in the window's react hook, which runs before default processing. Opening by click and
// closing by key may finish only after events are processed, so those tests wait with ClickOpen()
// and AwaitCloseUp() before they check anything.
inline constexpr int kList = 10;

class ComboTest : public DialogTest {
protected:
    void SetUp() override {
        Open(Template({Control(ControlClass::ComboBox, kList, L"", 5, 5, 120, 60,
                               CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE)}));
        ShowActive();
    }

    HWND List() const { return Item(kList); }
    QComboBox* Combo() const { return Widget<QComboBox>(kList); }

    LRESULT Add(const wchar_t* text) {
        return SendMessage(List(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    void Fill(std::initializer_list<const wchar_t*> entries) {
        // Clearing first makes a second call replace the entries, which the drop-down handler in
        // the first test relies on.
        SendMessage(List(), CB_RESETCONTENT, 0, 0);
        for (const wchar_t* entry : entries) {
            Add(entry);
        }
    }
    LRESULT Selection() const { return SendMessage(List(), CB_GETCURSEL, 0, 0); }
    bool Dropped() const { return SendMessage(List(), CB_GETDROPPEDSTATE, 0, 0) != FALSE; }

    // Keeps the high word, the notification code, of each WM_COMMAND whose low word is the list's
    // id. Commands from elsewhere, such as IDCANCEL, are left out.
    std::vector<WPARAM> ListNotifications() const {
        std::vector<WPARAM> found;
        for (WPARAM command : Commands()) {
            if (LOWORD(command) == kList) {
                found.push_back(HIWORD(command));
            }
        }
        return found;
    }

    void ClickOpen() {
        QTest::mouseClick(Combo(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([this] { return Combo()->view()->isVisible(); }));
    }

    /// Waits for the close-up notification, which comes once Qt has applied the pick.
    void AwaitCloseUp() {
        // Polls the recorded messages while the event loop runs; without the loop, work Qt has
        // queued for the close would not be done.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            const auto codes = ListNotifications();
            return std::find(codes.begin(), codes.end(), CBN_CLOSEUP) != codes.end();
        }));
    }
};

TEST_F(ComboTest, DropDownComesBeforeOpeningAndTheListOpensOnWhatItsHandlerFilled) {
    Fill({L"stale"});
    // Both flags start as true, the opposite of what is expected, so the test also fails if the
    // handler never runs.
    bool droppedInside = true;
    bool visibleInside = true;
    window->react = [this, &droppedInside, &visibleInside](UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_COMMAND && wParam == Notification(kList, CBN_DROPDOWN)) {
            droppedInside = Dropped();
            visibleInside = Combo()->view()->isVisible();
            // Refills the list while it is still closed. The popup must then show these three rows
            // and not the stale one.
            Fill({L"/dev/hidraw0", L"/dev/hidraw1", L"/dev/hidraw2"});
        }
    };
    ClickOpen();
    EXPECT_FALSE(droppedInside);
    EXPECT_FALSE(visibleInside);
    EXPECT_TRUE(Dropped());
    EXPECT_EQ(Combo()->view()->model()->rowCount(), 3);
    EXPECT_EQ(ListNotifications(), std::vector<WPARAM>{CBN_DROPDOWN});
}

TEST_F(ComboTest, CloseUpComesAfterClosingWithTheOperatorsPickSelected) {
    Fill({L"/dev/hidraw0", L"/dev/hidraw1", L"/dev/hidraw2"});
    SendMessage(List(), CB_SETCURSEL, 0, 0);
    bool droppedInside = true;
    // Starts as CB_ERR so that a handler that never ran cannot pass for a selection of 2.
    LRESULT selectionInside = CB_ERR;
    window->react = [&](UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_COMMAND && wParam == Notification(kList, CBN_CLOSEUP)) {
            droppedInside = Dropped();
            selectionInside = Selection();
        }
    };
    ClickOpen();
    QAbstractItemView* view = Combo()->view();
    // From entry 0, two Down keys move the highlight to entry 2, and Return picks it.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    AwaitCloseUp();
    EXPECT_FALSE(droppedInside);
    EXPECT_EQ(selectionInside, 2);
    // The selection change is reported before the close-up, so a close-up handler can already read
    // the new selection.
    EXPECT_EQ(ListNotifications(), (std::vector<WPARAM>{CBN_DROPDOWN, CBN_SELCHANGE, CBN_CLOSEUP}));
}

TEST_F(ComboTest, EscapeClosesWithCloseUpAndNoSelectionChange) {
    Fill({L"a", L"b"});
    SendMessage(List(), CB_SETCURSEL, 1, 0);
    ClickOpen();
    // Up moves the highlight from entry 1 to entry 0. Esc drops that move, so the selection is
    // still 1 and no CBN_SELCHANGE is sent.
    QTest::keyClick(Combo()->view(), Qt::Key_Up);
    QTest::keyClick(Combo()->view(), Qt::Key_Escape);
    AwaitCloseUp();
    EXPECT_EQ(Selection(), 1);
    EXPECT_EQ(ListNotifications(), (std::vector<WPARAM>{CBN_DROPDOWN, CBN_CLOSEUP}));
    // The popup took the Esc; the dialog did not.
    const auto commands = Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), WPARAM{IDCANCEL}), commands.end());
}

TEST_F(ComboTest, ShowDropDownOpensAndClosesWithTheNotifications) {
    Fill({L"a", L"b"});
    SendMessage(List(), CB_SHOWDROPDOWN, TRUE, 0);
    // No wait is needed here: the list is open, and below closed again, by the time SendMessage
    // returns.
    EXPECT_TRUE(Dropped());
    EXPECT_TRUE(Combo()->view()->isVisible());
    SendMessage(List(), CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_FALSE(Dropped());
    EXPECT_FALSE(Combo()->view()->isVisible());
    EXPECT_EQ(ListNotifications(), (std::vector<WPARAM>{CBN_DROPDOWN, CBN_CLOSEUP}));
}

TEST_F(ComboTest, OperatorsSelectionChangeNotifiesAndTheProgramsDoesNot) {
    Fill({L"a", L"b", L"c"});
    SendMessage(List(), CB_SETCURSEL, 0, 0);
    SendMessage(List(), CB_SETCURSEL, 2, 0);
    EXPECT_TRUE(ListNotifications().empty());
    SetFocus(List());
    // With the list closed, Up moves the selection from 2 to 1 at once and sends a single
    // CBN_SELCHANGE, with no drop-down or close-up around it.
    QTest::keyClick(Combo(), Qt::Key_Up);
    EXPECT_EQ(Selection(), 1);
    EXPECT_EQ(ListNotifications(), std::vector<WPARAM>{CBN_SELCHANGE});
}

TEST_F(ComboTest, AddStringAppendsWithoutSelectingAndResetContentClearsTheSelection) {
    EXPECT_EQ(Add(L"first"), 0);
    EXPECT_EQ(Add(L"second"), 1);
    EXPECT_EQ(Selection(), CB_ERR);
    EXPECT_EQ(SendMessage(List(), CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessage(List(), CB_SETCURSEL, 1, 0), 1);
    // The return value is the new entry's index. Appending at 2 leaves the selection on entry 1.
    EXPECT_EQ(Add(L"third"), 2);
    EXPECT_EQ(Selection(), 1);
    SendMessage(List(), CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(Selection(), CB_ERR);
    EXPECT_EQ(SendMessage(List(), CB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(ListNotifications().empty());
}

TEST_F(ComboTest, EntryTextAndLengthByIndex) {
    Fill({L"/dev/hidraw0", L"sim://\u00e9"});
    EXPECT_EQ(SendMessage(List(), CB_GETLBTEXTLEN, 1, 0), 7);
    wchar_t buffer[16];
    // Filling the buffer with a visible character makes the comparison below fail if the
    // terminating null is not written.
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(SendMessage(List(), CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 7);
    EXPECT_STREQ(buffer, L"sim://\u00e9");
    // With two entries, index 2 is one past the end. The -1 below becomes the largest WPARAM and
    // is refused as well.
    EXPECT_EQ(SendMessage(List(), CB_GETLBTEXTLEN, 2, 0), CB_ERR);
    EXPECT_EQ(SendMessage(List(), CB_GETLBTEXT, static_cast<WPARAM>(-1),
                          reinterpret_cast<LPARAM>(buffer)),
              CB_ERR);
}

// `result` is what CB_SETCURSEL returns and `selection` is what CB_GETCURSEL reports afterwards.
struct SetCurSelCase {
    int index;
    LRESULT result;
    LRESULT selection;
};

class SetCurSelTest : public ComboTest, public ::testing::WithParamInterface<SetCurSelCase> {};

TEST_P(SetCurSelTest, SelectsAnEntryOrNothing) {
    const SetCurSelCase c = GetParam();
    Fill({L"a", L"b", L"c"});
    // Starts from a selected entry, so that the cases expecting CB_ERR prove the old selection was
    // cleared and not just left unset.
    SendMessage(List(), CB_SETCURSEL, 1, 0);
    EXPECT_EQ(SendMessage(List(), CB_SETCURSEL, static_cast<WPARAM>(c.index), 0), c.result);
    EXPECT_EQ(Selection(), c.selection);
    // CB_ERR is -1, which is also Qt's index for no current entry, so one expected value serves
    // both.
    EXPECT_EQ(Combo()->currentIndex(), static_cast<int>(c.selection));
    EXPECT_TRUE(ListNotifications().empty());
}

// Clearing with -1 returns CB_ERR although it does what was asked. Index 3, one past the last
// entry, returns the same and clears the selection too.
INSTANTIATE_TEST_SUITE_P(Indexes, SetCurSelTest,
                         ::testing::Values(SetCurSelCase{2, 2, 2}, SetCurSelCase{0, 0, 0},
                                           SetCurSelCase{-1, CB_ERR, CB_ERR},
                                           SetCurSelCase{3, CB_ERR, CB_ERR}));

// `start` is the index before the first entry searched, so -1 searches from the top.
struct FindCase {
    int start;
    const wchar_t* text;
    LRESULT found;
};

class FindStringExactTest : public ComboTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindStringExactTest, SearchesAfterStartWrappingRoundIgnoringCase) {
    const FindCase c = GetParam();
    Fill({L"Alpha", L"beta", L"ALPHA", L"gamma"});
    EXPECT_EQ(SendMessage(List(), CB_FINDSTRINGEXACT, static_cast<WPARAM>(c.start),
                          reinterpret_cast<LPARAM>(c.text)),
              c.found);
}

// From 0, "alpha" skips entry 0 and finds 2; from 2 it passes 3 and wraps round to 0. From 1,
// "BETA" comes back to entry 1 itself, which is searched last. A start of 9 is out of range and
// still finds entry 1. A prefix or a trailing space is no match.
INSTANTIATE_TEST_SUITE_P(Searches, FindStringExactTest,
                         ::testing::Values(FindCase{-1, L"alpha", 0}, FindCase{0, L"alpha", 2},
                                           FindCase{2, L"alpha", 0}, FindCase{1, L"BETA", 1},
                                           FindCase{-1, L"alp", CB_ERR},
                                           FindCase{-1, L"alpha ", CB_ERR}, FindCase{9, L"beta", 1},
                                           FindCase{3, L"GAMMA", 3}));

}  // namespace
