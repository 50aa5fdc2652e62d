// Edits: ES_NUMBER takes only typed digits but pasted text as it is; selection messages.
#include <QClipboard>
#include <QLineEdit>

#include "dialog_fixture.h"

namespace {

// Types, pastes and selects in two edits that differ in ES_NUMBER, so the plain one shows what the
// number edit does differently. Input goes in as Qt key events, while selections are set and read
// with EM_SETSEL and EM_GETSEL. Results are read from the QLineEdit itself, which shows that
// messages and widget agree. The dialog is active before each test body, since typing and Tab
// depend on the focus.
enum : int { kNumber = 10, kPlain = 11 };

class EditTest : public DialogTest {
protected:
    void SetUp() override {
        Open(Template({
            Control(ControlClass::Edit, kNumber, L"", 5, 5, 60, 12,
                    ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE),
            Control(ControlClass::Edit, kPlain, L"", 5, 20, 60, 12,
                    WS_BORDER | WS_TABSTOP | WS_VISIBLE),
        }));
        ShowActive();
    }

    QString Text(int id) const { return Widget<QLineEdit>(id)->text(); }
};

// `kept` is the edit's whole text after `typed` has gone in one character at a time.
struct TypingCase {
    int id;
    QString typed;
    QString kept;
};

class TypingTest : public EditTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, NumberEditKeepsOnlyTypedDigits) {
    const TypingCase c = GetParam();
    SetFocus(Item(c.id));
    for (const QChar character : c.typed) {
        // QTest spells out only ASCII keys; other characters arrive as the text of a key.
        QTest::sendKeyEvent(QTest::Click, Widget(c.id), Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
    EXPECT_EQ(Text(c.id), c.kept);
}

TEST_F(EditTest, NumberEditTakesTypedDigitKeys) {
    SetFocus(Item(kNumber));
    // Here the keys carry their real key codes as well as text, unlike the unknown key used above.
    // The letter, minus, space and point are dropped, which leaves 1234.
    QTest::keyClicks(Widget(kNumber), QStringLiteral("1a2-3 .4"));
    EXPECT_EQ(Text(kNumber), QStringLiteral("1234"));
}

// U+0663 is a digit in Unicode but not one of 0 to 9, so the number edit refuses it and stays
// empty.
INSTANTIATE_TEST_SUITE_P(
    Characters, TypingTest,
    ::testing::Values(TypingCase{kNumber, QStringLiteral("12"), QStringLiteral("12")},
                      TypingCase{kNumber, QStringLiteral("1a2-3 .4+"), QStringLiteral("1234")},
                      TypingCase{kNumber, QStringLiteral("\u00e9\u0663x"), QString()},
                      TypingCase{kPlain, QStringLiteral("1a2-3"), QStringLiteral("1a2-3")}));

TEST_F(EditTest, NumberEditTakesPastedTextUnfiltered) {
    SetFocus(Item(kNumber));
    QApplication::clipboard()->setText(QStringLiteral("4x-5"));
    QTest::keyClick(Widget(kNumber), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(kNumber), QStringLiteral("4x-5"));
    // Editing keys still work on it.
    QTest::keyClick(Widget(kNumber), Qt::Key_Backspace);
    // Removing the last character works although the text left behind, "4x-", could not have been
    // typed here.
    EXPECT_EQ(Text(kNumber), QStringLiteral("4x-"));
}

struct SelectionCase {
    int start;
    int end;
    DWORD expectedStart;
    DWORD expectedEnd;
};

class SelectionTest : public EditTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, SetSelThenGetSelReadsTheSelectionBack) {
    const SelectionCase c = GetParam();
    SendMessage(Item(kPlain), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"attenuator"));
    SendMessage(Item(kPlain), EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
    // No case expects 99, so a value that EM_GETSEL failed to write shows up.
    DWORD start = 99;
    DWORD end = 99;
    const LRESULT both = SendMessage(Item(kPlain), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                     reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, c.expectedStart);
    EXPECT_EQ(end, c.expectedEnd);
    // The return value packs the start in the low word and the end in the high word: 2 and 5 give
    // 2 + 5 * 65536 = 327682.
    EXPECT_EQ(both, static_cast<LRESULT>(c.expectedStart | (c.expectedEnd << 16)));
    // Both pointers may be null when the packed result is enough.
    EXPECT_EQ(SendMessage(Item(kPlain), EM_GETSEL, 0, 0), both);
}

// The text has ten characters: an end of -1 selects to the end, and 99 is cut to 10. A start
// beyond the end, as in 5 and 2, is read back in ascending order.
INSTANTIATE_TEST_SUITE_P(Ranges, SelectionTest,
                         ::testing::Values(SelectionCase{0, -1, 0, 10}, SelectionCase{2, 5, 2, 5},
                                           SelectionCase{5, 2, 2, 5}, SelectionCase{3, 99, 3, 10},
                                           SelectionCase{4, 4, 4, 4}));

TEST_F(EditTest, SelectionSetAfterFocusStaysAndTabSelectsAll) {
    SendMessage(Item(kPlain), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"12345"));
    SetFocus(Item(kPlain));
    SendMessage(Item(kPlain), EM_SETSEL, 1, 3);
    // Lets events queued by the focus change run, so that a late select-all would be caught
    // replacing the selection. Positions 1 to 3 cover "23", as the end is exclusive.
    QCoreApplication::processEvents();
    EXPECT_EQ(Widget<QLineEdit>(kPlain)->selectedText(), QStringLiteral("23"));

    SetFocus(Item(kNumber));
    // Arriving by Tab replaces the earlier partial selection with the whole text, unlike SetFocus
    // followed by EM_SETSEL above.
    QTest::keyClick(Widget(kNumber), Qt::Key_Tab);
    ASSERT_EQ(GetFocus(), Item(kPlain));
    EXPECT_EQ(Widget<QLineEdit>(kPlain)->selectedText(), QStringLiteral("12345"));
}

}  // namespace
