// List boxes: the row operations of the shared table, and LBN_SELCHANGE for the operator's
// choices only.
#include <QListWidget>

#include "dialog_fixture.h"
#include "support/list_box_cases.h"

namespace {

// Opens a dialog with a single list box, attaches a CListBox to it and works on its rows in two
// ways. Calls from the shared case table must give the expected answers and notify nothing, while
// a real mouse click must select a row and send one LBN_SELCHANGE. The notifications are read back
// from the WM_COMMAND messages the dialog received.
inline constexpr int kRows = 10;

class QtListBoxTest : public DialogTest {
protected:
    void SetUp() override {
        Open(Template({Control(ControlClass::ListBox, kRows, L"", 5, 5, 120, 60,
                               LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER |
                                   WS_TABSTOP | WS_VISIBLE)}));
        ShowActive();
        list.m_hWnd = Item(kRows);
    }
    // The dialog owns the control; `list` only borrows its handle and gives it up before being
    // destroyed.
    void TearDown() override { list.m_hWnd = nullptr; }

    std::vector<WPARAM> RowNotifications() const {
        std::vector<WPARAM> found;
        for (WPARAM command : Commands()) {
            // The low word of the command holds the control's id and the high word the
            // notification code, so commands from other sources are passed over.
            if (LOWORD(command) == kRows) {
                found.push_back(HIWORD(command));
            }
        }
        return found;
    }

    CListBox list;
};

class QtListBoxCaseTest : public QtListBoxTest,
                          public ::testing::WithParamInterface<ListBoxCase> {};

TEST_P(QtListBoxCaseTest, AnswersAsThePlatformsListBox) {
    ControlClass kind{};
    ASSERT_TRUE(GetControlClass(Item(kRows), &kind));
    EXPECT_EQ(kind, ControlClass::ListBox);
    RunListBoxCase(list, GetParam());
    EXPECT_TRUE(RowNotifications().empty()) << "the program's own changes notify nothing";
}

INSTANTIATE_TEST_SUITE_P(Rows, QtListBoxCaseTest, ::testing::ValuesIn(ListBoxCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtListBoxTest, ClickingARowSelectsItAndNotifies) {
    for (const wchar_t* row : {L"0 dB", L"10 dB", L"20 dB"}) {
        list.AddString(row);
    }
    auto* widget = Widget<QListWidget>(kRows);
    ASSERT_NE(widget, nullptr);
    // Item rectangles are in the viewport's coordinates, and the viewport is the widget that takes
    // the mouse in a Qt item view.
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                      widget->visualItemRect(widget->item(2)).center());
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(RowNotifications(), std::vector<WPARAM>{LBN_SELCHANGE});
}

}  // namespace
