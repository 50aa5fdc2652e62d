// The application shell: the process's one modal run of the panel, and the About box with the
// HID library's version.
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "app/hid_zovant_app.h"
#include "framework/qt/qt_window.h"
#include "hidlib/sim/bench.h"
#include "res/resource.h"
#include "support/message_box_recorder.h"
#include "support/modal_helpers.h"
#include "ui/hid_zovant_dlg.h"

namespace {

// The id must name a child of the dialog, since the looked-up wrapper is dereferenced without a
// check.
std::wstring ControlText(HWND dialog, int id) {
    std::wstring text;
    CWnd::FromHandle(GetDlgItem(dialog, id))->GetWindowText(text);
    return text;
}

// theApp and the simulated bench are shared by the whole process, while each test gets a fresh
// fixture. The window is made only by OpenPanel, so a test can set up the bench first.
class ShellTest : public ::testing::Test {
protected:
    ShellTest() {
        hidsim::Reset();
        theApp.m_strAppName = L"dravix";
    }
    ~ShellTest() override {
        // A test may end without a window, so only a live one is destroyed. theApp must drop its
        // pointer as well, because panel is a member and dies with the fixture.
        if (panel.m_hWnd != nullptr) {
            panel.DestroyWindow();
        }
        theApp.m_pMainWnd = nullptr;
        hidsim::Reset();
    }

    void OpenPanel() {
        theApp.m_pMainWnd = &panel;
        ASSERT_TRUE(panel.Create());
    }

    /// The texts of `dialog`'s child windows, in child order.
    static std::vector<std::wstring> ChildTexts(HWND dialog) {
        std::vector<std::wstring> texts;
        for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
             child = GetWindow(child, GW_HWNDNEXT)) {
            std::wstring text;
            CWnd::FromHandle(child)->GetWindowText(text);
            texts.push_back(text);
        }
        return texts;
    }

    /// Opens the About box with `command` and returns its version label, closing it again.
    std::wstring AboutVersionVia(UINT command) {
        // Returned as it is if the box never shows, so the caller's comparison fails with a
        // readable text.
        std::wstring label = L"<not opened>";
        // The callback has to be set up first: the box is modal, so the SendMessage below returns
        // only after the callback has read the label and closed the box.
        WhenWindowShown("About Dravix", [&](QWidget* about) {
            label = ControlText(AfxQtHandle(about), IDC_LIB_VERSION);
            SendMessage(AfxQtHandle(about), WM_COMMAND, IDOK, 0);
        });
        SendMessage(panel.m_hWnd, WM_SYSCOMMAND, command, 0);
        return label;
    }

    MessageBoxRecorder boxes;
    CHID_ZovantDlg panel;
};

struct VersionCase {
    const char* name;
    hidsim::LibraryVersion version;
    std::wstring label;
};

class AboutVersionTest : public ShellTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(AboutVersionTest, ShowsTheLibraryVersion) {
    hidsim::SetLibraryVersion(GetParam().version);
    OpenPanel();
    EXPECT_EQ(AboutVersionVia(IDM_ABOUTBOX), GetParam().label);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The label beside the version names the library that runs: ours, not a vendor's DLL.
TEST_F(ShellTest, AboutBoxNamesTheHidLibraryItLoads) {
    OpenPanel();
    std::vector<std::wstring> texts;
    WhenWindowShown("About Dravix", [&](QWidget* about) {
        texts = ChildTexts(AfxQtHandle(about));
        SendMessage(AfxQtHandle(about), WM_COMMAND, IDOK, 0);
    });
    SendMessage(panel.m_hWnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    // This also proves that the list is not empty; with an empty list the loop below would pass
    // having checked nothing.
    EXPECT_NE(std::find(texts.begin(), texts.end(), L"HID library version:"), texts.end());
    for (const std::wstring& text : texts) {
        EXPECT_EQ(text.find(L".dll"), std::wstring::npos);
    }
}

// Minor 5 gives 2.5 and not 2.05, a third number of 7 counts as a release build just as 1 does,
// and status 1 makes the label 1.0 whatever the numbers are, here 9 and 9.
INSTANTIATE_TEST_SUITE_P(
    Versions, AboutVersionTest,
    ::testing::Values(VersionCase{"Release", {3, 12, 1, kHidSuccess}, L"3.12"},
                      VersionCase{"Debug", {3, 12, 0, kHidSuccess}, L"3.12 (Debug)"},
                      VersionCase{"NoLeadingZero", {2, 5, 1, kHidSuccess}, L"2.5"},
                      VersionCase{"Largest", {255, 255, 7, kHidSuccess}, L"255.255"},
                      VersionCase{"LibraryFails", {9, 9, 1, 1}, L"1.0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SysCommandCase {
    UINT command;
    bool opensAbout;
};

class SysCommandTest : public ShellTest, public ::testing::WithParamInterface<SysCommandCase> {};

TEST_P(SysCommandTest, OnlyTheAboutRangeOpensTheAboutBox) {
    OpenPanel();
    // Taken once the panel is open, so that only calls caused by the command count. The counter
    // stands in for the box: it rises by one when the box opens and stays put when it does not.
    const auto before = hidsim::Calls().libraryVersion;
    if (GetParam().opensAbout) {
        EXPECT_EQ(AboutVersionVia(GetParam().command), L"1.0");
        EXPECT_EQ(hidsim::Calls().libraryVersion, before + 1);
    } else {
        SendMessage(panel.m_hWnd, WM_SYSCOMMAND, GetParam().command, 0);
        EXPECT_EQ(hidsim::Calls().libraryVersion, before);
        EXPECT_NE(panel.m_hWnd, nullptr);
    }
}

// 0x10 and 0x1F differ only in the low four bits, which Windows keeps for itself in WM_SYSCOMMAND,
// so both must open the box. 0x20 and 0x00 differ in the bits above.
INSTANTIATE_TEST_SUITE_P(Commands, SysCommandTest,
                         ::testing::Values(SysCommandCase{0x10, true}, SysCommandCase{0x1F, true},
                                           SysCommandCase{0x20, false},
                                           SysCommandCase{0x00, false}));

TEST_F(ShellTest, EachOpeningAsksForTheVersionAfresh) {
    OpenPanel();
    hidsim::SetLibraryVersion({2, 1, 1, kHidSuccess});
    EXPECT_EQ(AboutVersionVia(IDM_ABOUTBOX), L"2.1");
    hidsim::SetLibraryVersion({2, 2, 1, kHidSuccess});
    EXPECT_EQ(AboutVersionVia(IDM_ABOUTBOX), L"2.2");
    // Counted from the fixture's Reset, so 2 also means that opening the panel asked for no
    // version.
    EXPECT_EQ(hidsim::Calls().libraryVersion, 2u);
}

TEST_F(ShellTest, AboutBoxIsModalWithTheFocusOnOkAndEnterClosesIt) {
    OpenPanel();
    // Both flags start at the failing value, so a callback that never runs cannot pass the test.
    bool mainEnabledWhileOpen = true;
    bool focusOnOk = false;
    WhenWindowShown("About Dravix", [&](QWidget* about) {
        HWND h = AfxQtHandle(about);
        mainEnabledWhileOpen = IsWindowEnabled(panel.m_hWnd) != 0;
        // The box is visible before the platform activates it, and the focus comes with the
        // activation: on a busy machine the poll can see the box in between.
        focusOnOk = QTest::qWaitFor([h] { return GetFocus() == GetDlgItem(h, IDOK); }, 5000);
        // No IDOK is sent here: the key alone has to close the box and let the SendMessage below
        // return.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : about,
                        Qt::Key_Return);
    });
    SendMessage(panel.m_hWnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    EXPECT_FALSE(mainEnabledWhileOpen);
    EXPECT_TRUE(focusOnOk);
    EXPECT_TRUE(IsWindowEnabled(panel.m_hWnd));
}

TEST_F(ShellTest, HelpSaysItCannotLaunch) {
    OpenPanel();
    SendMessage(panel.m_hWnd, WM_COMMAND, ID_HELP, 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Failed to launch help."});
    EXPECT_EQ(boxes.boxes[0].caption, L"dravix");
}

// The whole process life: the panel runs once, modally; closing it ends InitInstance.
TEST(ProcessLife, RunsThePanelOnceAndEndsWhenItCloses) {
    hidsim::Reset();
    MessageBoxRecorder boxes;
    // Emptied so that the name checked at the end must have been set during the run.
    theApp.m_strAppName.clear();
    bool panelShown = false;
    WhenWindowShown("Dravix", [&](QWidget* window) {
        panelShown = true;
        QTest::keyClick(window, Qt::Key_Escape);
    });
    // A path unlike the test program's own, so a name taken from argv[0] would fail the check at
    // the end.
    char name[] = "/opt/lab/bench-panel.bin";
    char* argv[] = {name, nullptr};
    RunDravix(1, argv, nullptr);
    EXPECT_TRUE(panelShown);
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(theApp.m_strRegistryKey, L"Local AppWizard-Generated Applications");
    // Named after the program file actually running, not after argv[0].
    EXPECT_EQ(theApp.m_strAppName, AfxAppNameFromModulePath(AfxGetModuleFileName()));
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
