// The default processing of window and control messages: text, icons, system commands and the
// dialog's own defaults.
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <string>
#include <thread>

#include "dialog_fixture.h"

namespace {

// Drives a dialog and its controls purely through window messages, and checks each answer both as
// the message result and, where it matters, on the Qt widget behind the handle. Each test opens
// its own dialog from a template, and the fixture's record of received messages and commands is
// then queried for what arrived. SetText and GetText form the round trip that the text tests
// share. Sent messages are answered before the call returns, whereas the last test relies on the
// event loop to deliver posted ones.
LRESULT SetText(HWND hwnd, const wchar_t* text) {
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

std::wstring GetText(HWND hwnd) {
    const auto length = static_cast<std::size_t>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    // The extra element is for the terminator, and the L'#' filling proves that WM_GETTEXT writes
    // it: for "abc" the length is 3, the buffer holds 4, and text[3] must turn from L'#' to L'\0'.
    std::wstring text(length + 1, L'#');
    const LRESULT copied =
        SendMessage(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    EXPECT_EQ(static_cast<std::size_t>(copied), length);
    EXPECT_EQ(text[length], L'\0');
    // Drops the terminator, which would otherwise count as a character and make every comparison
    // with a literal fail.
    text.resize(length);
    return text;
}

DialogTemplate TextTemplate() {
    return Template({
        Control(ControlClass::Button, 10, L"Set", 5, 5, 40, 14, WS_VISIBLE),
        Control(ControlClass::Button, 11, L"Range", 5, 25, 100, 40, BS_GROUPBOX | WS_VISIBLE),
        Control(ControlClass::Edit, 12, L"", 50, 5, 40, 12, WS_VISIBLE),
        Control(ControlClass::Static, 13, L"", 100, 5, 40, 8, WS_VISIBLE),
        Control(ControlClass::ComboBox, 14, L"", 100, 20, 60, 50, CBS_DROPDOWNLIST | WS_VISIBLE),
    });
}

TEST_F(DialogTest, TextGoesInAndComesBackForEveryKindOfWindow) {
    Open(TextTemplate());
    // The drop-down list, item 14, is left out because it refuses WM_SETTEXT; the next test covers
    // it.
    for (HWND hwnd : {dialog, Item(10), Item(11), Item(12), Item(13)}) {
        // The tags and the ampersand would show up any escaping, mnemonic stripping or rich text
        // handling on the way in or out.
        EXPECT_EQ(SetText(hwnd, L"Attenuator <b>&1</b>"), TRUE);
        EXPECT_EQ(GetText(hwnd), L"Attenuator <b>&1</b>");
    }
    EXPECT_EQ(AfxQtWidget(dialog)->windowTitle(), QStringLiteral("Attenuator <b>&1</b>"));
    EXPECT_EQ(Widget<QPushButton>(10)->text(), QStringLiteral("Attenuator <b>&1</b>"));
    EXPECT_EQ(Widget<QGroupBox>(11)->title(), QStringLiteral("Attenuator <b>&1</b>"));
    // A QLabel left to detect the format itself would render the tags as bold, so plain text has
    // to be set explicitly.
    EXPECT_EQ(Widget<QLabel>(13)->textFormat(), Qt::PlainText);
}

TEST_F(DialogTest, DropDownListRefusesTextAndReadsAsItsSelection) {
    Open(TextTemplate());
    EXPECT_EQ(SetText(Item(14), L"typed"), CB_ERR);
    // With nothing selected the text is empty, so GetText passes a buffer of one element that
    // receives just the terminator.
    EXPECT_EQ(GetText(Item(14)), L"");
    SendMessage(Item(14), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"/dev/hidraw0"));
    SendMessage(Item(14), CB_SETCURSEL, 0, 0);
    EXPECT_EQ(GetText(Item(14)), L"/dev/hidraw0");
}

// The size counts the terminator, the copied result does not: size 4 on "abcdef" gives 3 and
// "abc".
struct GetTextCase {
    WPARAM size;
    LRESULT copied;
    std::wstring text;
};

class GetTextTest : public DialogTest, public ::testing::WithParamInterface<GetTextCase> {};

TEST_P(GetTextTest, CopiesAtMostSizeMinusOneCharactersAndATerminator) {
    const GetTextCase c = GetParam();
    Open(TextTemplate());
    SetText(Item(12), L"abcdef");
    wchar_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(SendMessage(Item(12), WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buffer)),
              c.copied);
    // At size 0 nothing is written, not even a terminator, so building a string from the buffer
    // would read past its end.
    if (c.size > 0) {
        EXPECT_EQ(std::wstring(buffer), c.text);
    }
    // The first element beyond the stated size must keep its filling; the buffer's 16 elements
    // leave room for this check at the largest size, 12.
    EXPECT_EQ(buffer[c.size], L'#');
}

// Size 7 is the exact fit for six characters and the terminator, and size 1 has room for the
// terminator alone.
INSTANTIATE_TEST_SUITE_P(Sizes, GetTextTest,
                         ::testing::Values(GetTextCase{0, 0, L""}, GetTextCase{1, 0, L""},
                                           GetTextCase{4, 3, L"abc"}, GetTextCase{7, 6, L"abcdef"},
                                           GetTextCase{12, 6, L"abcdef"}));

TEST_F(DialogTest, SetIconReturnsThePreviousIconOfThatSize) {
    Open(Template({}));
    const IconResource& resource = TestIconModule().icons.at(kTestIcon);
    HICON big = LoadIconResource(resource, 32, 32);
    HICON small = LoadIconResource(resource, 16, 16);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(SendMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    // Still 0 although the big icon is already set, so each size has a slot of its own.
    EXPECT_EQ(SendMessage(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    // Setting the same icon again returns it as the previous one, not the small icon that was set
    // last.
    EXPECT_EQ(SendMessage(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)),
              reinterpret_cast<LRESULT>(big));
    const QIcon icon = AfxQtWidget(dialog)->windowIcon();
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{QSize(32, 32), QSize(16, 16)}));
}

TEST_F(DialogTest, SystemCommandsMinimizeRestoreAndCloseAsCancel) {
    Open(Template({}, kDialogStyle | WS_MINIMIZEBOX));
    ShowActive();
    SendMessage(dialog, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(dialog));
    SendMessage(dialog, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(dialog));
    // Comes just before SC_CLOSE so that the counts below concern that command alone.
    Forget();
    SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(Received(WM_CLOSE).size(), 1u);
    EXPECT_EQ(Commands(), std::vector<WPARAM>{IDCANCEL});
    // Closing only turns into an IDCANCEL command here; the window itself survives it.
    EXPECT_TRUE(IsWindow(dialog));
}

TEST_F(DialogTest, DialogDefaultsAnswerInitAndDeviceChange) {
    Open(Template({}));
    EXPECT_EQ(SendMessage(dialog, WM_INITDIALOG, 0, 0), TRUE);
    EXPECT_EQ(SendMessage(dialog, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0), TRUE);
    EXPECT_EQ(SendMessage(dialog, WM_TIMER, 1, 0), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    EXPECT_FALSE(WinHelp(dialog, L"dravix.HLP", 1, 0));
}

}  // namespace

TEST_F(DialogTest, PostedMessagesFromAnotherThreadArriveInOrderAndNotAfterTheWindowIsGone) {
    Open(Template({}));
    // The handle is captured by value, so the thread does not read the fixture's member.
    std::thread poster([hwnd = dialog] {
        for (WPARAM i = 0; i < 20; ++i) {
            EXPECT_TRUE(PostMessage(hwnd, WM_APP + 1, i, 0));
        }
    });
    // Once joined, all 20 messages have been posted, so an empty record shows that posting alone
    // delivers nothing.
    poster.join();
    EXPECT_TRUE(Received(WM_APP + 1).empty());  // not before the loop turns
    ASSERT_TRUE(QTest::qWaitFor([&] { return Received(WM_APP + 1).size() == 20; }));
    for (WPARAM i = 0; i < 20; ++i) {
        EXPECT_EQ(Received(WM_APP + 1)[i], i);
    }

    const HWND gone = dialog;
    PostMessage(gone, WM_APP + 2, 0, 0);
    // The window goes while the message is still queued; the two calls that follow give a leftover
    // every chance to arrive.
    DestroyWindow(gone);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Received(WM_APP + 2).empty());
}
