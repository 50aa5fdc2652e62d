// The panel itself on the Win32 realisation: its real system menu and About box, F1, a device
// arriving while a real message box runs its own loop, and the Sequence window it opens.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/hid_zovant_app.h"
#include "framework/message_box.h"
#include "framework/platform.h"
#include "framework/win32/win32_window.h"
#include "hidlib/sim/bench.h"
#include "res/program_resources.h"
#include "res/resource.h"
#include "support/message_box_recorder.h"
#include "ui/hid_zovant_dlg.h"
#include "ui/sequence_dlg.h"

namespace {

constexpr UINT kWmHelp = 0x0053;

class Win32PanelTest : public ::testing::Test {
protected:
    Win32PanelTest() {
        // The program's application object: its map sends the help command to OnHelp.
        app.m_strAppName = L"dravix";
        hidsim::Reset();
        hidsim::AttachAttenuator();
        panel = std::make_unique<CHID_ZovantDlg>();
        app.m_pMainWnd = panel.get();
        EXPECT_TRUE(panel->Create());
    }

    ~Win32PanelTest() override {
        if (panel->m_hWnd != nullptr) {
            panel->DestroyWindow();
        }
        app.m_pMainWnd = nullptr;
        hidsim::Reset();
    }

    CHID_ZovantApp app;
    std::unique_ptr<CHID_ZovantDlg> panel;
};

TEST_F(Win32PanelTest, SystemMenuCarriesTheAboutItemThatOpensTheAboutBoxWithItsIcon) {
    HMENU menu = GetSystemMenu(panel->m_hWnd, FALSE);
    ASSERT_NE(menu, nullptr);
    int about = -1;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (GetMenuItemID(menu, i) == IDM_ABOUTBOX) {
            about = i;
        }
    }
    ASSERT_NE(about, -1);
    EXPECT_EQ(GetMenuString(menu, about), L"&About Dravix");

    bool shown = false;
    int icons = 0;
    AfxWin32AfterDelay(100, [&] {
        HWND box = AfxWin32FindTopLevel(L"About Dravix");
        shown = box != nullptr;
        if (shown) {
            icons = AfxWin32ViewMessageBox(box).icons;
            AfxWin32ClickButton(box, IDOK);
        }
    });
    SendMessage(panel->m_hWnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(icons, 1);  // the static's "131" named the program's icon
}

TEST_F(Win32PanelTest, DeviceArrivingDuringARealMessageBoxReachesThePanel) {
    int entriesDuringBox = -1;
    AfxWin32AfterDelay(100, [&] {
        hidsim::AttachAttenuator();
        AfxWin32Pump(50);
        entriesDuringBox = panel->m_comboDevices.GetCount();
        if (HWND box = AfxWin32FindTopLevel(L"dravix")) {
            AfxWin32ClickButton(box, IDOK);
        }
    });
    EXPECT_EQ(AfxMessageBox(L"Busy."), IDOK);
    EXPECT_EQ(entriesDuringBox, 2);
}

// F1 reaches the dialog as WM_HELP. The system makes WM_HELP from the keyboard's own F1 only
// (a posted WM_KEYDOWN of F1 gives none), so the case starts at the WM_HELP the key press gives.
TEST_F(Win32PanelTest, HelpWithoutAHelpFileSaysHelpFailed) {
    MessageBoxRecorder boxes;
    // A HELPINFO-sized record; only its presence matters to the dialog.
    std::uint64_t helpInfo[8] = {40};
    SendMessage(panel->m_hWnd, kWmHelp, 0, reinterpret_cast<LPARAM>(helpInfo));
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Failed to launch help."});
}

// The real system menu grays the entry while nothing is connected; the window it opens has
// every control of its template at the template's place, in the dialog manager's units.
TEST_F(Win32PanelTest, SequenceEntryFollowsTheConnectionAndItsWindowKeepsItsDialogUnits) {
    HMENU menu = GetSystemMenu(panel->m_hWnd, FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuState(menu, IDM_SEQUENCE, MF_BYCOMMAND), MF_GRAYED);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 3);
    EXPECT_EQ(GetMenuItemID(menu, count - 3), IDM_SEQUENCE);
    EXPECT_EQ(GetMenuItemID(menu, count - 1), IDM_ABOUTBOX);

    SendMessage(panel->m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(panel->m_hWnd, IDC_CONNECT)));
    EXPECT_EQ(GetMenuState(menu, IDM_SEQUENCE, MF_BYCOMMAND), MF_ENABLED);
    SendMessage(panel->m_hWnd, WM_SYSCOMMAND, IDM_SEQUENCE, 0);
    ASSERT_NE(panel->m_sequenceDlg, nullptr);
    const HWND window = panel->m_sequenceDlg->m_hWnd;
    ASSERT_NE(window, nullptr);

    for (const DialogItemTemplate& item : ProgramResources().dialogs.at(IDD_SEQUENCE).items) {
        if (item.id == -1) {
            continue;
        }
        SCOPED_TRACE(item.id);
        HWND control = GetDlgItem(window, item.id);
        ASSERT_NE(control, nullptr);
        const w32::Rect origin =
            AfxWin32DialogUnitsToPixels(window, {item.x, item.y, item.x, item.y});
        const w32::Rect size = AfxWin32DialogUnitsToPixels(window, {0, 0, item.cx, item.cy});
        const w32::Rect actual = AfxWin32ChildRect(control);
        EXPECT_EQ(actual.left, origin.left);
        EXPECT_EQ(actual.top, origin.top);
        EXPECT_EQ(actual.right - actual.left, size.right);
        EXPECT_EQ(actual.bottom - actual.top, size.bottom);
    }
}

}  // namespace
