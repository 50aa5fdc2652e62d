// The control dialog: its start-up state, the level field's validation, the keyboard and
// closing rules, and the system commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "framework/data_exchange.h"
#include "framework/qt/qt_window.h"
#include "support/panel_fixture.h"

namespace {

// Hidden does not mean disabled: StartUpState finds IDC_STEP_COUNT enabled although it lacks
// WS_VISIBLE.
constexpr int kHiddenControls[] = {IDC_CHOOSE_STEPS, IDC_SET_STEPS, IDC_STEP_COUNT,
                                   IDC_ENABLE_SWITCHING, IDC_RESET_J3};

using DialogTest = PanelTest;

TEST_F(DialogTest, StartUpState) {
    hidsim::Attach("sim://first");
    // A second device is attached so that the selection checked below shows the first one being
    // preferred.
    hidsim::Attach("sim://second");
    Open();

    std::vector<std::wstring> steps;
    for (int i = 0; i < panel->m_comboStepCount.GetCount(); ++i) {
        std::wstring text;
        panel->m_comboStepCount.GetLBText(i, text);
        steps.push_back(text);
    }
    EXPECT_EQ(steps, (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5", L"6", L"7", L"8"}));
    EXPECT_EQ(panel->m_comboStepCount.GetCurSel(), 7);
    EXPECT_EQ(Text(IDC_LEVEL), L"30");
    EXPECT_TRUE(Checked(IDC_CHOOSE_STEPS));
    EXPECT_EQ(Selected(), L"sim://first");
    EXPECT_FALSE(Checked(IDC_CONNECT));
    EXPECT_EQ(Text(IDC_CONNECT), L"&Connect");
    EXPECT_FALSE(Enabled(IDC_SET_LEVEL));
    EXPECT_TRUE(Enabled(IDC_STEP_COUNT));
    for (int id : kHiddenControls) {
        EXPECT_EQ(GetWindowStyle(Control(id)) & WS_VISIBLE, 0u) << "control " << id;
    }
    EXPECT_EQ(GetFocus(), Control(IDC_DEVICE_LIST));

    CMenu* menu = panel->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const int count = menu->GetMenuItemCount();
    // Guards the position count - 2 used next. Counting from the end keeps the checks independent
    // of the items the system menu starts with.
    ASSERT_GE(count, 2);
    EXPECT_EQ(menu->GetMenuItemID(count - 2), 0u);  // separator
    EXPECT_EQ(menu->GetMenuItemID(count - 1), IDM_ABOUTBOX);
    EXPECT_EQ(menu->GetMenuString(count - 1), L"&About Dravix");
    EXPECT_TRUE(boxes.boxes.empty());
}

struct LevelCase {
    const char* name;
    std::wstring text;
    bool valid;
    int value;             // when valid
    std::wstring message;  // when not
};

const std::wstring kNotAnInteger = L"Enter an integer.";
const std::wstring kOutOfRange = L"Enter an integer between 0 and 30.";

// Reading skips leading blanks, takes one optional sign and stops at the first character that is
// not a digit, so "12abc" gives 12. Without a digit the text is not an integer. A number too large
// for int saturates, so it gets the range message: 2147483648 is read as 2147483647, which is
// above 30.
std::vector<LevelCase> LevelCases() {
    return {
        {"Empty", L"", false, 0, kNotAnInteger},
        {"Blanks", L"   ", false, 0, kNotAnInteger},
        {"Letters", L"abc", false, 0, kNotAnInteger},
        {"SignOnly", L"-", false, 0, kNotAnInteger},
        {"JustAbove", L"31", false, 0, kOutOfRange},
        {"FarAbove", L"99", false, 0, kOutOfRange},
        {"Negative", L"-1", false, 0, kOutOfRange},
        {"LeadingZeros", L"007", true, 7, {}},
        {"LeadingBlank", L" 7", true, 7, {}},
        {"PlusSign", L"+7", true, 7, {}},
        {"TrailingLetters", L"12abc", true, 12, {}},
        {"Lowest", L"0", true, 0, {}},
        {"Highest", L"30", true, 30, {}},
        // Only the first 63 characters count: 62 zeros and a 7, not the 9 after them.
        {"LongerThan63", std::wstring(62, L'0') + L"79", true, 7, {}},
        {"BeyondInt32", L"99999999999999999999", false, 0, kOutOfRange},
        {"JustBeyondInt32", L"2147483648", false, 0, kOutOfRange},
        {"BelowInt32", L"-99999999999999999999", false, 0, kOutOfRange},
    };
}

class LevelFieldTest : public PanelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelFieldTest, SaveExchange) {
    const LevelCase& c = GetParam();
    Open();
    SetLevelText(c.text);
    // Focus starts elsewhere, so finding it on the level field later proves that the failed
    // validation moved it there.
    SetFocus(Control(IDC_DEVICE_LIST));

    const BOOL ok = panel->UpdateData(TRUE);
    EXPECT_EQ(ok != FALSE, c.valid);
    // Saving must not rewrite the field: "007" stays as typed although the member becomes 7.
    EXPECT_EQ(Text(IDC_LEVEL), c.text);
    if (c.valid) {
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_EQ(panel->m_nLevel, c.value);
        return;
    }
    ASSERT_EQ(boxes.Texts(), std::vector<std::wstring>{c.message});
    EXPECT_EQ(boxes.boxes[0].caption, L"dravix");
    EXPECT_EQ(boxes.boxes[0].type & 0xF0u, MB_ICONWARNING);
    EXPECT_EQ(GetFocus(), Control(IDC_LEVEL));
    // 99 is longer than any failing text in the table, so a message that left these variables
    // untouched would be noticed. The whole text has to be selected, which for the empty text
    // means 0 to 0.
    DWORD start = 99, end = 99;
    SendMessage(Control(IDC_LEVEL), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, c.text.size());
    // The old value is asserted just for text without an integer; for a number out of range the
    // test leaves the member's value open.
    if (c.message == kNotAnInteger) {
        EXPECT_EQ(panel->m_nLevel, 30);  // kept
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, LevelFieldTest, ::testing::ValuesIn(LevelCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Saturation still counts as a successful read, which leaves the refusal to the range check.
// 4294967308 is 2^32 + 12, so wrapping would turn it into the valid level 12.
TEST(IntegerReading, SaturatesInsteadOfOverflowing) {
    int value = 0;
    ASSERT_TRUE(AfxReadInteger(L"2147483647", &value));
    EXPECT_EQ(value, 2147483647);
    ASSERT_TRUE(AfxReadInteger(L"-2147483648", &value));
    EXPECT_EQ(value, -2147483647 - 1);
    ASSERT_TRUE(AfxReadInteger(L"4294967308", &value));  // would wrap to 12
    EXPECT_EQ(value, 2147483647);
}

TEST_F(DialogTest, EnterOnTheLevelFieldEndsWithOkWithoutTouchingTheDevice) {
    const auto device = hidsim::Attach("sim://first");
    Open();
    Click(IDC_CONNECT);
    SetLevelText(L"12");
    SetFocus(Control(IDC_LEVEL));
    // Posts the command that Enter stands for. The level is valid, so the dialog ends and its
    // window is gone, but the panel object remains and can still be asked for the result.
    SendMessage(panel->m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(panel->GetDialogResult(), IDOK);
    EXPECT_EQ(panel->m_hWnd, nullptr);
    EXPECT_TRUE(hidsim::Reports(device).empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DialogTest, OkWithAnInvalidLevelKeepsTheWindowOpen) {
    Open();
    SetLevelText(L"abc");
    SendMessage(panel->m_hWnd, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{kNotAnInteger});
    EXPECT_NE(panel->m_hWnd, nullptr);
    // -1 is the result while the dialog has not ended.
    EXPECT_EQ(panel->GetDialogResult(), -1);
}

struct CloseCase {
    const char* name;
    UINT message;
    WPARAM wParam;
};

class CloseTest : public PanelTest, public ::testing::WithParamInterface<CloseCase> {};

// "abc" would stop OK with a message, so the absence of boxes shows that closing skips the level's
// validation.
TEST_P(CloseTest, ClosesWithCancelWhateverTheLevelHolds) {
    Open();
    SetLevelText(L"abc");
    SendMessage(panel->m_hWnd, GetParam().message, GetParam().wParam, 0);
    EXPECT_EQ(panel->GetDialogResult(), IDCANCEL);
    EXPECT_EQ(panel->m_hWnd, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"Cancel", WM_COMMAND, IDCANCEL},
                                           CloseCase{"SystemMenuClose", WM_SYSCOMMAND, SC_CLOSE},
                                           CloseCase{"CloseMessage", WM_CLOSE, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both slash and backslash separate directories. Just the last extension is removed, a dot in a
// directory name does not count, and a name that begins with its sole dot is kept whole.
TEST(AppName, IsTheProgramFileNameWithoutDirectoryAndExtension) {
    EXPECT_EQ(AfxAppNameFromModulePath(L"/usr/bin/dravix"), L"dravix");
    EXPECT_EQ(AfxAppNameFromModulePath(L"/opt/lab/bench-panel.bin"), L"bench-panel");
    EXPECT_EQ(AfxAppNameFromModulePath(L"C:\\Tools\\Zovant Panel.EXE"), L"Zovant Panel");
    EXPECT_EQ(AfxAppNameFromModulePath(L"/opt/v1.2/panel"), L"panel");
    EXPECT_EQ(AfxAppNameFromModulePath(L"/home/op/.panel"), L".panel");
}

TEST_F(DialogTest, MessageBoxCaptionIsTheApplicationName) {
    app.m_strAppName = AfxAppNameFromModulePath(L"/opt/lab/bench-panel.bin");
    Open();
    // The start-up level 30 is valid and no device is attached, so the one box is the request to
    // connect.
    Click(IDC_SET_LEVEL);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, L"bench-panel");
    EXPECT_EQ(boxes.boxes[0].owner, panel->m_hWnd);
}

struct MinimizedCase {
    int width;
    int height;
    int x;
    int y;
};

class MinimizedPaintTest : public PanelTest, public ::testing::WithParamInterface<MinimizedCase> {};

// The bounding box of the pixels that differ from `background`.
QRect Drawn(const QImage& image, QRgb background) {
    // Starts as a null rectangle, which a union ignores, so the box grows from the first differing
    // pixel and stays null if there is none.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST_P(MinimizedPaintTest, IconIsCentredWithTruncatingDivision) {
    const MinimizedCase& c = GetParam();
    Open();
    QWidget* window = AfxQtWidget(panel->m_hWnd);
    // Fixed before minimizing, so the painted image has a known size to centre the icon in.
    window->setFixedSize(c.width, c.height);
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(panel->IsIconic());

    SendMessage(panel->m_hWnd, WM_PAINT, 0, 0);
    const QImage painted = AfxQtLastPaint(panel->m_hWnd);
    ASSERT_EQ(painted.size(), QSize(c.width, c.height));

    // Where the icon's opaque pixels must land: its own opaque box, moved to (x, y).
    const QImage icon =
        reinterpret_cast<HICON__*>(panel->m_hIcon)->image.convertToFormat(QImage::Format_ARGB32);
    QRect opaque;
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            if (qAlpha(icon.pixel(x, y)) != 0) {
                opaque |= QRect(x, y, 1, 1);
            }
        }
    }
    // Clipped to the client area, because at width 30 the icon is wider than the window.
    const QRect expected = opaque.translated(c.x, c.y) & QRect(0, 0, c.width, c.height);
    // The bottom right pixel serves as background, so a new case must leave that corner free of
    // the icon.
    EXPECT_EQ(Drawn(painted, painted.pixel(c.width - 1, c.height - 1)), expected);
}

// The offsets equal (size - 32 + 1) / 2 in C++ division: 36 gives 5 / 2 = 2, 40 gives 4 and 33
// gives 1. Width 30 gives -1 / 2 = 0, where rounding down would give -1.
INSTANTIATE_TEST_SUITE_P(ClientAreas, MinimizedPaintTest,
                         ::testing::Values(MinimizedCase{36, 36, 2, 2}, MinimizedCase{30, 36, 0, 2},
                                           MinimizedCase{40, 33, 4, 1}));

TEST_F(DialogTest, DragIconIsTheLargeIcon) {
    Open();
    const LRESULT icon = SendMessage(panel->m_hWnd, WM_QUERYDRAGICON, 0, 0);
    // Checked separately because two null handles would also compare equal.
    EXPECT_NE(icon, 0);
    EXPECT_EQ(reinterpret_cast<HICON>(icon), panel->m_hIcon);
}

}  // namespace
