// Dialogs of the Win32 realisation built from small templates of the test's own, run modelessly
// and modally through the real dialog manager, with key presses posted as the keyboard would.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "framework/dialog.h"
#include "framework/list_box.h"
#include "framework/message_box.h"
#include "framework/platform.h"
#include "framework/resources.h"
#include "framework/win32/win32_window.h"
#include "framework/win_app.h"
#include "framework/wnd.h"
#include "support/list_box_cases.h"

namespace {

// Runs one small dialog template through the system's dialog manager and checks what the framework
// makes of it: control placement, initialisation, keyboard handling, modal results and message
// boxes. TestModule supplies the template, TestDialog records what reaches its window procedure,
// and the fixture puts the module in scope before a dialog is created. Modeless tests call Create
// and then send or post messages, pumping before they look at the effect of posted ones. Modal
// calls block, so whatever has to happen during them is scheduled beforehand and runs from within
// their loop.
constexpr UINT kTestDialog = 900;
constexpr int kName = 10, kCount = 11, kConnect = 12, kList = 13, kLabel = 14, kDisabled = 15,
              kRows = 16;
constexpr UINT VK_TAB = 0x09, VK_RETURN = 0x0D, VK_ESCAPE = 0x1B;

// Adds the child and visible styles that all the items share, so a caller passes only what is
// particular to its control. Positions and sizes are in dialog units, not pixels.
DialogItemTemplate Item(ControlClass kind, int id, const wchar_t* text, short x, short y, short cx,
                        short cy, DWORD style) {
    return {kind, id, text, x, y, cx, cy, WS_CHILD | WS_VISIBLE | style, 0};
}

// Built on the first call and kept until the program ends, so the reference stays valid for every
// scope that uses it.
const ResourceModule& TestModule() {
    static const ResourceModule module = [] {
        ResourceModule m;
        // The order of the items matters: it becomes the child order and thereby the tab order
        // that the tests walk. The disabled button stands between two enabled tab stops so that
        // skipping it can be seen.
        m.dialogs[kTestDialog] = {
            L"Bench",
            0,
            0,
            220,
            120,
            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE,
            0,
            L"MS Shell Dlg",
            8,
            {
                Item(ControlClass::Static, kLabel, L"Name:", 7, 9, 30, 8, SS_LEFT),
                Item(ControlClass::Edit, kName, L"", 40, 7, 60, 14,
                     ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP),
                Item(ControlClass::Edit, kCount, L"", 110, 7, 40, 14,
                     ES_NUMBER | WS_BORDER | WS_TABSTOP),
                Item(ControlClass::Button, kDisabled, L"Off", 160, 7, 50, 14,
                     BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED),
                Item(ControlClass::Button, kConnect, L"&Connect", 7, 30, 100, 13,
                     BS_CHECKBOX | BS_PUSHLIKE | WS_TABSTOP),
                Item(ControlClass::ComboBox, kList, L"", 7, 50, 120, 60,
                     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
                Item(ControlClass::ListBox, kRows, L"", 140, 30, 70, 60,
                     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP),
                Item(ControlClass::Button, IDOK, L"OK", 110, 100, 50, 14,
                     BS_DEFPUSHBUTTON | WS_TABSTOP),
                Item(ControlClass::Button, IDCANCEL, L"Cancel", 163, 100, 50, 14,
                     BS_PUSHBUTTON | WS_TABSTOP),
            }};
        return m;
    }();
    return module;
}

/// The test dialog, counting its WM_INITDIALOG and the commands it receives.
class TestDialog : public CDialog {
public:
    explicit TestDialog(CWnd* parent = nullptr) : CDialog(kTestDialog, parent) {}

    // Records first and delegates afterwards, so a command is noted even when the base class ends
    // the dialog in response to it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITDIALOG) {
            ++initCount;
            visibleAtInit = ::IsWindowVisible(m_hWnd) != FALSE;
        }
        if (message == WM_COMMAND) {
            commands.push_back(wParam);
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

    int initCount = 0;
    // Starts as true so that a dialog that never got its WM_INITDIALOG fails the check for being
    // hidden.
    bool visibleAtInit = true;
    // Holds each wParam whole: the control's id in the low word and the notification code in the
    // high word.
    std::vector<WPARAM> commands;
};

class Win32DialogTest : public ::testing::Test {
protected:
    Win32DialogTest() : app(L"dravix"), scope(TestModule()) {}

    // Looks the control up at each call, since a dialog that is run again gets new windows. Inside
    // the fixture this name hides the free function that builds template items.
    HWND Item(int id) const { return GetDlgItem(dialog.m_hWnd, id); }

    /// Runs the dialog modally; `inside` runs from within its loop once it is up.
    INT_PTR RunModal(std::function<void()> inside) {
        // Has to be scheduled before DoModal, which does not return until the dialog ends. The
        // function passed in must therefore lead to that end, or the test would wait forever.
        AfxWin32AfterDelay(50, [this, inside] {
            EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
            inside();
        });
        return dialog.DoModal();
    }

    // Declared in this order so that the dialog is destroyed before the resource scope and the
    // application object it relies on.
    CWinApp app;
    ResourceModuleScope scope;
    TestDialog dialog;
};

TEST_F(Win32DialogTest, TemplateItemsBecomeTheirControlsAtTheirPlacesInDialogUnits) {
    ASSERT_TRUE(dialog.Create());
    // The units are edges, while the template gives a position and a size: the name edit at 40, 7
    // with size 60 by 14 is listed as 40, 7, 100, 21.
    const struct {
        int id;
        ControlClass kind;
        const wchar_t* className;
        w32::Rect units;
    } expected[] = {
        {kLabel, ControlClass::Static, L"Static", {7, 9, 37, 17}},
        {kName, ControlClass::Edit, L"Edit", {40, 7, 100, 21}},
        {kConnect, ControlClass::Button, L"Button", {7, 30, 107, 43}},
        {kRows, ControlClass::ListBox, L"ListBox", {140, 30, 210, 90}},
        {IDOK, ControlClass::Button, L"Button", {110, 100, 160, 114}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        HWND control = Item(e.id);
        ASSERT_NE(control, nullptr);
        ControlClass kind{};
        ASSERT_TRUE(GetControlClass(control, &kind));
        EXPECT_EQ(kind, e.kind);
        EXPECT_EQ(AfxWin32ClassName(control), e.className);
        // The dialog manager maps the position and the size each on its own.
        const w32::Rect origin = AfxWin32DialogUnitsToPixels(
            dialog.m_hWnd, {e.units.left, e.units.top, e.units.left, e.units.top});
        // Measured from 0, 0, so right and bottom are the size in pixels. Converting the far
        // corner in one go could round differently by a pixel.
        const w32::Rect size = AfxWin32DialogUnitsToPixels(
            dialog.m_hWnd, {0, 0, e.units.right - e.units.left, e.units.bottom - e.units.top});
        const w32::Rect actual = AfxWin32ChildRect(control);
        EXPECT_EQ(actual.left, origin.left);
        EXPECT_EQ(actual.top, origin.top);
        EXPECT_EQ(actual.right - actual.left, size.right);
        EXPECT_EQ(actual.bottom - actual.top, size.bottom);
    }
    // A combo box's window is its closed height; where it starts and how wide it is are the
    // template's.
    const w32::Rect list = AfxWin32ChildRect(Item(kList));
    // The right edge is 7 + 120 = 127. The bottom, 50 + 60 = 110, includes the drop-down part and
    // is not compared.
    const w32::Rect listUnits = AfxWin32DialogUnitsToPixels(dialog.m_hWnd, {7, 50, 127, 110});
    EXPECT_EQ(list.left, listUnits.left);
    EXPECT_EQ(list.top, listUnits.top);
    EXPECT_EQ(list.right, listUnits.right);
    // Child order is template order.
    EXPECT_EQ(GetWindow(dialog.m_hWnd, GW_CHILD), Item(kLabel));
    EXPECT_EQ(GetWindow(Item(kLabel), GW_HWNDNEXT), Item(kName));
    ControlClass dialogKind{};
    // The dialog is no control, so the lookup has to report failure instead of a kind.
    EXPECT_FALSE(GetControlClass(dialog.m_hWnd, &dialogKind));
}

TEST_F(Win32DialogTest, CreatedHiddenAndInitialisedOnlyByTheFramework) {
    // The template says WS_VISIBLE and the dialog manager sends its own WM_INITDIALOG; neither
    // reaches the framework, which shows the window after its one initialisation.
    ASSERT_TRUE(dialog.Create());
    // Exactly one, although the dialog manager sends a WM_INITDIALOG as well; a second would run a
    // dialog's setup twice.
    EXPECT_EQ(dialog.initCount, 1);
    EXPECT_FALSE(dialog.visibleAtInit);
    EXPECT_TRUE(IsWindowVisible(dialog.m_hWnd));
}

TEST_F(Win32DialogTest, TabMovesAmongEnabledTabStopsAndTheFrameworksWalkWraps) {
    ASSERT_TRUE(dialog.Create());
    // Keyboard focus belongs to the active window, so the dialog must be active before the focus
    // is set and the key is posted.
    ASSERT_TRUE(AfxWin32ActivateAndWait(dialog.m_hWnd));
    // Starts on the count edit because the item after it is the disabled button; the next enabled
    // tab stop is the Connect box.
    SetFocus(Item(kCount));
    AfxWin32PostKey(Item(kCount), VK_TAB);
    AfxWin32Pump(100);
    EXPECT_EQ(GetFocus(), Item(kConnect));  // the disabled button is skipped

    // With no starting control the walk gives the first tab stop, or the last one when going
    // backwards. The two calls after these show it wrapping at both ends.
    EXPECT_EQ(GetNextDlgTabItem(dialog.m_hWnd, nullptr, FALSE), Item(kName));
    EXPECT_EQ(GetNextDlgTabItem(dialog.m_hWnd, nullptr, TRUE), Item(IDCANCEL));
    EXPECT_EQ(GetNextDlgTabItem(dialog.m_hWnd, Item(IDCANCEL), FALSE), Item(kName));
    EXPECT_EQ(GetNextDlgTabItem(dialog.m_hWnd, Item(kName), TRUE), Item(IDCANCEL));
}

TEST_F(Win32DialogTest, PushLikeCheckBoxClicksWithoutChangingItsState) {
    ASSERT_TRUE(dialog.Create());
    HWND connect = Item(kConnect);
    // BS_CHECKBOX, unlike the automatic style, leaves the state to the program: a click only sends
    // BN_CLICKED, and the check mark changes through BM_SETCHECK alone.
    SendMessage(connect, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessage(connect, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    ASSERT_FALSE(dialog.commands.empty());
    EXPECT_EQ(dialog.commands.back(), MAKEWPARAM(kConnect, BN_CLICKED));
    SendMessage(connect, BM_SETCHECK, BST_CHECKED, 0);
    // Repeated from the checked state, since the first click could not show whether a click clears
    // the mark.
    SendMessage(connect, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessage(connect, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));
}

TEST_F(Win32DialogTest, NumberEditTakesOnlyDigits) {
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(AfxWin32ActivateAndWait(dialog.m_hWnd));
    SetFocus(Item(kCount));
    // ES_NUMBER filters characters as they are typed, so they are posted one by one: of 1, a, 2, -
    // and 3 the edit keeps 123.
    for (wchar_t c : std::wstring(L"1a2-3")) {
        AfxWin32PostChar(Item(kCount), c);
    }
    // Posted characters wait in the queue until the pump handles them; reading the text earlier
    // would miss them.
    AfxWin32Pump(100);
    std::wstring text;
    CWnd::FromHandle(Item(kCount))->GetWindowText(text);
    EXPECT_EQ(text, L"123");
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores. The result is what DoModal has to return for the key.
struct KeyCase {
    const char* name;
    UINT key;
    INT_PTR result;
};

class Win32ListBoxTest : public Win32DialogTest,
                         public ::testing::WithParamInterface<ListBoxCase> {};

TEST_P(Win32ListBoxTest, AnswersAsTheFrameworksListBox) {
    ASSERT_TRUE(dialog.Create());
    CListBox list;
    // The wrapper only borrows the window that the dialog created, and it gives the handle up
    // again once the case has run.
    list.m_hWnd = Item(kRows);
    // The cases come from a shared table, so the system's list box is held to the same answers as
    // the framework's other one.
    RunListBoxCase(list, GetParam());
    list.m_hWnd = nullptr;
    // The system's list box tells its dialog of the operator's choices only.
    EXPECT_EQ(std::count_if(dialog.commands.begin(), dialog.commands.end(),
                            [](WPARAM command) { return LOWORD(command) == kRows; }),
              0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Win32ListBoxTest, ::testing::ValuesIn(ListBoxCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class DialogKeyTest : public Win32DialogTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, KeyEndsTheModalRunWithItsCommand) {
    const INT_PTR result = RunModal([this] {
        // The focus is on an edit so that Enter falls to the default button; a focused push button
        // would take Enter for itself.
        SetFocus(Item(kName));
        // Posted, not sent, so that the key passes through the modal loop, where Enter and Escape
        // are turned into commands.
        AfxWin32PostKey(Item(kName), GetParam().key);
    });
    EXPECT_EQ(result, GetParam().result);
    // The window is gone once the run ends, which leaves the object free to be run again.
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogKeyTest,
                         ::testing::Values(KeyCase{"EnterIsTheDefaultButton", VK_RETURN, IDOK},
                                           KeyCase{"EscapeIsCancel", VK_ESCAPE, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Win32DialogTest, EndDialogResultIsTheModalRunsAndTheCloseBoxCancels) {
    // Both runs use the same dialog object, so this also shows that a second DoModal starts afresh
    // and does not return the earlier 42.
    EXPECT_EQ(RunModal([this] { dialog.EndDialog(42); }), 42);
    EXPECT_EQ(RunModal([this] { SendMessage(dialog.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); }),
              IDCANCEL);
}

TEST_F(Win32DialogTest, NestedModalRunsEndInnermostFirst) {
    // The outer dialog is passed as the parent, which is the window that gets disabled while the
    // inner one runs.
    TestDialog inner(&dialog);
    INT_PTR innerResult = 0;
    const INT_PTR outerResult = RunModal([&] {
        // Scheduled from within the outer loop but before the inner DoModal, whose own loop then
        // runs it.
        AfxWin32AfterDelay(50, [&] {
            // The outer dialog is disabled while the inner one runs.
            EXPECT_FALSE(IsWindowEnabled(dialog.m_hWnd));
            inner.EndDialog(7);
        });
        // Blocks inside the outer dialog's callback until the 7 arrives; only then can the outer
        // dialog be ended with 8.
        innerResult = inner.DoModal();
        // The parent must be usable again by the time the inner call returns, not some time later.
        EXPECT_TRUE(IsWindowEnabled(dialog.m_hWnd));
        dialog.EndDialog(8);
    });
    EXPECT_EQ(innerResult, 7);
    EXPECT_EQ(outerResult, 8);
}

TEST_F(Win32DialogTest, MessageBoxShowsCaptionTextWarningIconAndOk) {
    AfxWin32MessageBoxView view{{}, false, 0, {}};
    bool found = false;
    // AfxMessageBox blocks until it is answered, so the inspection and the click on OK are set up
    // before the call.
    AfxWin32AfterDelay(100, [&] {
        // The box is found by its caption, which is the application name given in the fixture's
        // constructor.
        HWND box = AfxWin32FindTopLevel(L"dravix");
        found = box != nullptr;
        if (found) {
            // Read before the click, because the click closes the box and its contents go with it.
            view = AfxWin32ViewMessageBox(box);
            AfxWin32ClickButton(box, IDOK);
        }
    });
    EXPECT_EQ(AfxMessageBox(L"Level out of range."), IDOK);
    // Stops here when no box was seen, as the view would then still hold its starting values.
    ASSERT_TRUE(found);
    EXPECT_NE(std::find(view.texts.begin(), view.texts.end(), L"Level out of range."),
              view.texts.end());
    EXPECT_TRUE(view.warningIcon);
    EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
}

TEST_F(Win32DialogTest, HelpWithoutAHelpFileFails) {
    // A path to a missing file and an empty name must both be reported as failure, which lets a
    // caller tell the operator.
    EXPECT_FALSE(WinHelp(nullptr, L"C:\\nowhere\\dravix.HLP", 1, 0x20000));
    EXPECT_FALSE(WinHelp(nullptr, L"", 1, 0x20000));
}

}  // namespace
