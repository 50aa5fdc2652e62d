// The row operations every realisation's list box must answer alike: each case starts from the
// rows "a", "b", "c" with "b" selected, does one operation and checks the rows, the selection and
// the answer. Both realisations' framework tests run the table on their own list box.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/list_box.h"

struct ListBoxCase {
    const char* name;
    UINT message;
    int index;
    const wchar_t* text;
    LRESULT answer;
    std::vector<std::wstring> rows;
    int selected;
};

inline const std::vector<ListBoxCase>& ListBoxCases() {
    static const std::vector<ListBoxCase> cases = {
        {"AddAppends", LB_ADDSTRING, 0, L"d", 3, {L"a", L"b", L"c", L"d"}, 1},
        {"InsertBeforeTheSelectionMovesIt",
         LB_INSERTSTRING,
         0,
         L"z",
         0,
         {L"z", L"a", L"b", L"c"},
         2},
        {"InsertAfterTheSelectionKeepsIt",
         LB_INSERTSTRING,
         2,
         L"z",
         2,
         {L"a", L"b", L"z", L"c"},
         1},
        {"InsertAtMinusOneAppends", LB_INSERTSTRING, -1, L"z", 3, {L"a", L"b", L"c", L"z"}, 1},
        {"InsertPastTheEndFails", LB_INSERTSTRING, 5, L"z", LB_ERR, {L"a", L"b", L"c"}, 1},
        {"DeleteAnswersTheRowsLeft", LB_DELETESTRING, 2, nullptr, 2, {L"a", L"b"}, 1},
        {"DeleteMissingRowFails", LB_DELETESTRING, 3, nullptr, LB_ERR, {L"a", L"b", L"c"}, 1},
        {"SelectARow", LB_SETCURSEL, 2, nullptr, 2, {L"a", L"b", L"c"}, 2},
        {"SelectNoneAnswersErrAndClears",
         LB_SETCURSEL,
         -1,
         nullptr,
         LB_ERR,
         {L"a", L"b", L"c"},
         -1},
        {"SelectMissingRowKeepsTheSelection",
         LB_SETCURSEL,
         7,
         nullptr,
         LB_ERR,
         {L"a", L"b", L"c"},
         1},
        {"ResetEmpties", LB_RESETCONTENT, 0, nullptr, 0, {}, -1},
    };
    return cases;
}

/// Fills `list`, runs `c` on it and checks what it became.
inline void RunListBoxCase(CListBox& list, const ListBoxCase& c) {
    list.ResetContent();
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    for (const wchar_t* row : {L"a", L"b", L"c"}) {
        list.AddString(row);
    }
    EXPECT_EQ(list.GetCurSel(), LB_ERR) << "adding rows selects none";
    ASSERT_EQ(list.SetCurSel(1), 1);
    const LRESULT answer =
        list.SendMessage(c.message, static_cast<WPARAM>(c.index), reinterpret_cast<LPARAM>(c.text));
    EXPECT_EQ(answer, c.answer);
    std::vector<std::wstring> rows;
    for (int i = 0; i < list.GetCount(); ++i) {
        std::wstring row;
        list.GetText(i, row);
        EXPECT_EQ(list.GetTextLen(i), static_cast<int>(row.size()));
        rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(list.GetCurSel(), c.selected);
    std::wstring missing = L"x";
    list.GetText(list.GetCount(), missing);
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(list.GetTextLen(list.GetCount()), LB_ERR);
}
