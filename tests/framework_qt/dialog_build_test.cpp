// A dialog built from its template: pixel geometry from dialog units, the template font,
// controls created hidden or disabled as their styles say, child order, icons and mnemonics.
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "dialog_fixture.h"

namespace {

// Creates dialogs from small templates and compares the resulting Qt widgets, and what the window
// functions report about them, with the template's values. Expected geometry is computed
// independently here: base units come from the font's metrics, and each template coordinate is
// scaled by them and rounded. The parameterised tests cover rectangles, title bar flags and
// initial states, each opening its own dialog. Most checks are made while the dialog is still
// hidden, because creation does not show it; a test that needs visibility or focus shows it first.
struct BaseUnits {
    int cx;
    int cy;
};

// The template font is the platform's UI font at the template's size; the average width is
// that of the 52 Latin letters, rounded.
BaseUnits ExpectedBaseUnits() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // The size must match the 8 points that the fixture's Template() puts into each dialog.
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    const double width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {static_cast<int>(std::lround(width / 52.0)), metrics.height()};
}

// Converts dialog units to pixels, rounding halves away from zero: 7 units at a base of 6 and 4
// units per base give 10.5, so 11. Dividing as integers would give 10.
int Pixels(int units, int base, int per) {
    return static_cast<int>(std::lround(static_cast<double>(units) * base / per));
}

// Horizontal units are quarters of the average letter width and vertical ones eighths of the font
// height. Position and size are each rounded on their own. With a base of 6 by 13, the template
// rectangle 7, 7, 50, 14 becomes 11, 11, 75, 23.
QRect ExpectedRect(short x, short y, short cx, short cy) {
    const BaseUnits base = ExpectedBaseUnits();
    return {Pixels(x, base.cx, 4), Pixels(y, base.cy, 8), Pixels(cx, base.cx, 4),
            Pixels(cy, base.cy, 8)};
}

struct DialogRect {
    short x, y, cx, cy;
};

class ControlGeometryTest : public DialogTest, public ::testing::WithParamInterface<DialogRect> {};

TEST_P(ControlGeometryTest, PixelRectangleFollowsDialogUnits) {
    const DialogRect r = GetParam();
    Open(Template({Control(ControlClass::Edit, 10, L"", r.x, r.y, r.cx, r.cy, WS_VISIBLE)}));
    EXPECT_EQ(Widget(10)->geometry(), ExpectedRect(r.x, r.y, r.cx, r.cy));
}

// Odd values make the rounding show: a quarter or eighth of a base unit either way.
INSTANTIATE_TEST_SUITE_P(Rects, ControlGeometryTest,
                         ::testing::Values(DialogRect{0, 0, 1, 1}, DialogRect{7, 7, 50, 14},
                                           DialogRect{3, 5, 13, 9}, DialogRect{1, 3, 2, 6},
                                           DialogRect{150, 100, 41, 11}));

TEST_F(DialogTest, DialogTakesTemplateFontCaptionAndClientSize) {
    Open(Template({}));
    QWidget* widget = AfxQtWidget(dialog);
    const QFont font = widget->font();
    EXPECT_EQ(font.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(font.pointSize(), 8);
    EXPECT_EQ(widget->windowTitle(), QStringLiteral("Bench"));
    EXPECT_EQ(widget->size(), ExpectedRect(0, 0, 200, 120).size());
    // Equal limits mean that the operator cannot resize the dialog.
    EXPECT_EQ(widget->minimumSize(), widget->maximumSize());
    EXPECT_TRUE(widget->isHidden());
    RECT client{};
    ASSERT_TRUE(GetClientRect(dialog, &client));
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height.
    EXPECT_EQ(client.right, widget->width());
    EXPECT_EQ(client.bottom, widget->height());
}

// `style` is added to a base style that has a caption but no system menu. The remaining fields are
// the window flags and type expected from it.
struct FrameCase {
    DWORD style;
    DWORD exStyle;
    bool minimize;
    bool close;
    Qt::WindowType type;
};

class DialogFrameTest : public DialogTest, public ::testing::WithParamInterface<FrameCase> {};

// A window with a taskbar entry of its own must not be a Qt::Dialog, which X11 window managers
// see as transient.
TEST_P(DialogFrameTest, TitleBarButtonsFollowTheStyleAndThereIsNoMaximize) {
    const FrameCase c = GetParam();
    DialogTemplate tmpl = Template({}, WS_POPUP | WS_CAPTION | DS_SETFONT | c.style);
    tmpl.exStyle = c.exStyle;
    Open(tmpl);
    const Qt::WindowFlags flags = AfxQtWidget(dialog)->windowFlags();
    // Compares the whole masked type, because Qt::Dialog contains the Qt::Window bit and testing
    // for that flag alone would not tell the two apart.
    EXPECT_EQ(flags & Qt::WindowType_Mask, c.type);
    EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), c.minimize);
    EXPECT_EQ(flags.testFlag(Qt::WindowCloseButtonHint), c.close);
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
}

// The close button comes with WS_SYSMENU and the minimize button with WS_MINIMIZEBOX. The last two
// cases differ just in WS_EX_APPWINDOW, which turns the type from Qt::Dialog into Qt::Window.
INSTANTIATE_TEST_SUITE_P(Styles, DialogFrameTest,
                         ::testing::Values(FrameCase{0, 0, false, false, Qt::Dialog},
                                           FrameCase{WS_SYSMENU, 0, false, true, Qt::Dialog},
                                           FrameCase{WS_SYSMENU | WS_MINIMIZEBOX, 0, true, true,
                                                     Qt::Dialog},
                                           FrameCase{WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_APPWINDOW,
                                                     true, true, Qt::Window}));

TEST_F(DialogTest, DropDownListTakesItsClosedHeightNotTheTemplatesListHeight) {
    Open(Template({Control(ControlClass::ComboBox, 10, L"", 10, 10, 100, 80,
                           CBS_DROPDOWNLIST | WS_VISIBLE)}));
    auto* list = Widget<QComboBox>(10);
    ASSERT_NE(list, nullptr);
    const QRect expected = ExpectedRect(10, 10, 100, 80);
    EXPECT_EQ(list->geometry().topLeft(), expected.topLeft());
    EXPECT_EQ(list->width(), expected.width());
    // The template's 80 units include the dropped list, so the closed control takes its height
    // from the size hint. Position and width still follow the template.
    EXPECT_EQ(list->height(), list->sizeHint().height());
    EXPECT_LT(list->height(), expected.height());
    EXPECT_FALSE(list->isEditable());
}

struct StateCase {
    DWORD style;
    bool hidden;
    bool disabled;
};

class ControlStateTest : public DialogTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ControlStateTest, CreatedHiddenOrDisabledAsTheStyleSays) {
    const StateCase c = GetParam();
    Open(Template({Control(ControlClass::Button, 10, L"Set", 5, 5, 40, 14, c.style)}));
    QWidget* button = Widget(10);
    // isHidden() tells whether the widget itself is hidden, so it can be checked while the dialog
    // is not shown yet; isVisible() would be false in each case here.
    EXPECT_EQ(button->isHidden(), c.hidden);
    EXPECT_EQ(button->isEnabled(), !c.disabled);
    const DWORD style = GetWindowStyle(Item(10));
    EXPECT_EQ((style & WS_VISIBLE) != 0, !c.hidden);
    EXPECT_EQ((style & WS_DISABLED) != 0, c.disabled);
    EXPECT_EQ(IsWindowEnabled(Item(10)) != 0, !c.disabled);

    // Visible only once the dialog is: the platform asks the window and its ancestors.
    EXPECT_FALSE(IsWindowVisible(Item(10)));
    ShowWindow(dialog, SW_SHOW);
    EXPECT_EQ(IsWindowVisible(Item(10)) != 0, !c.hidden);
}

INSTANTIATE_TEST_SUITE_P(Styles, ControlStateTest,
                         ::testing::Values(StateCase{WS_VISIBLE, false, false},
                                           StateCase{0, true, false},
                                           StateCase{WS_VISIBLE | WS_DISABLED, false, true},
                                           StateCase{WS_DISABLED, true, true}));

TEST_F(DialogTest, ShowAndEnableReportThePreviousStateAndStyleFollows) {
    Open(Template({Control(ControlClass::Edit, 10, L"", 5, 5, 40, 12, WS_TABSTOP)}));
    // ShowWindow returns whether the control was visible before: hidden at creation, shown by this
    // call, hidden by the next. The dialog itself stays hidden throughout, so the answer reflects
    // the control's own state and not its ancestors'.
    EXPECT_FALSE(ShowWindow(Item(10), SW_SHOW));
    EXPECT_TRUE(ShowWindow(Item(10), SW_HIDE));
    EXPECT_FALSE(ShowWindow(Item(10), SW_SHOWNORMAL));
    EXPECT_NE(GetWindowStyle(Item(10)) & WS_VISIBLE, 0u);
    // EnableWindow returns whether the control was disabled before, so disabling an enabled one
    // gives FALSE and enabling it again gives TRUE.
    EXPECT_FALSE(EnableWindow(Item(10), FALSE));
    EXPECT_TRUE(EnableWindow(Item(10), TRUE));
    // Masking both bits shows in one comparison that the disabled bit is gone and that the tab
    // stop survived the changes.
    EXPECT_EQ(GetWindowStyle(Item(10)) & (WS_DISABLED | WS_TABSTOP), WS_TABSTOP);
}

TEST_F(DialogTest, ChildrenComeInTemplateOrderWithTheirClassAndParent) {
    Open(Template({
        Control(ControlClass::Button, -1, L"Range", 2, 2, 190, 60, BS_GROUPBOX | WS_VISIBLE),
        Control(ControlClass::Static, -1, L"Level", 5, 10, 30, 8, WS_VISIBLE),
        Control(ControlClass::Edit, 30, L"", 40, 10, 30, 12, 0),
        Control(ControlClass::ComboBox, 20, L"", 80, 10, 60, 50, CBS_DROPDOWNLIST),
    }));
    std::vector<int> ids;
    std::vector<ControlClass> kinds;
    // Walks the children as a program would, from the first child through its next siblings until
    // null.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        ids.push_back(GetDlgCtrlID(child));
        ControlClass kind{};
        EXPECT_TRUE(GetControlClass(child, &kind));
        kinds.push_back(kind);
        EXPECT_EQ(GetParent(child), dialog);
    }
    // Id 30 before id 20 shows template order and not id order. The two controls without
    // WS_VISIBLE are listed as well, and two may share the id -1.
    EXPECT_EQ(ids, (std::vector<int>{-1, -1, 30, 20}));
    EXPECT_EQ(kinds, (std::vector<ControlClass>{ControlClass::Button, ControlClass::Static,
                                                ControlClass::Edit, ControlClass::ComboBox}));
    ControlClass kind{};
    // The dialog is a window but not a control, so it has no control class.
    EXPECT_FALSE(GetControlClass(dialog, &kind));
    EXPECT_EQ(GetDlgItem(dialog, 99), nullptr);
    EXPECT_EQ(GetDlgItem(dialog, 20), GetWindow(GetDlgItem(dialog, 30), GW_HWNDNEXT));
    EXPECT_EQ(GetWindow(GetDlgItem(dialog, 20), GW_HWNDNEXT), nullptr);
}

TEST_F(DialogTest, IconStaticShowsTheNumberedIconAtItsSize) {
    Open(Template({
        Control(ControlClass::Static, 10, L"131", 5, 5, 20, 20, SS_ICON | WS_VISIBLE),
        Control(ControlClass::Static, 11, L"999", 30, 5, 20, 20, SS_ICON | WS_VISIBLE),
    }));
    auto* known = Widget<QLabel>(10);
    const QPixmap shown = known->pixmap();
    ASSERT_FALSE(shown.isNull());
    // The 32x32 icon is scaled to the label's size, which depends on the font's base units.
    EXPECT_EQ(shown.size(), known->size());
    const QImage image = shown.toImage();
    // Samples the centre, far from the icon's one blue corner pixel, where scaling leaves plain
    // red.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
    // The test module has no icon 999: the control is still created, but shows no picture.
    EXPECT_TRUE(Widget<QLabel>(11)->pixmap().isNull());

    wchar_t text[8] = {};
    // The control's text stays the icon number from the template. The result counts its three
    // characters without the terminator.
    EXPECT_EQ(SendMessage(Item(10), WM_GETTEXT, 8, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_STREQ(text, L"131");
}

// A static's '&' marks a mnemonic that moves the focus to the next control; with SS_NOPREFIX it
// is a literal character.
TEST_F(DialogTest, StaticMnemonicFocusesTheNextControlUnlessNoPrefix) {
    Open(Template({
        Control(ControlClass::Static, -1, L"&Level", 5, 5, 30, 8, WS_VISIBLE),
        Control(ControlClass::Edit, 10, L"", 40, 5, 40, 12, WS_VISIBLE | WS_TABSTOP),
        Control(ControlClass::Static, -1, L"&Port", 5, 20, 30, 8, SS_NOPREFIX | WS_VISIBLE),
        Control(ControlClass::Edit, 11, L"", 40, 20, 40, 12, WS_VISIBLE | WS_TABSTOP),
        Control(ControlClass::Edit, 12, L"", 40, 35, 40, 12, WS_VISIBLE | WS_TABSTOP),
    }));
    ShowActive();
    // Starts on the last edit, to which neither label leads, so that a move of the focus by either
    // key would show.
    SetFocus(Item(12));
    // If the '&' of the second label were a mnemonic, this would move the focus to edit 11.
    QTest::keyClick(Widget(12), Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(GetFocus(), Item(12));
    QTest::keyClick(Widget(12), Qt::Key_L, Qt::AltModifier);
    EXPECT_EQ(GetFocus(), Item(10));
}

}  // namespace
