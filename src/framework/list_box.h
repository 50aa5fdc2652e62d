// CListBox: the row operations of a list-box control, one line of text per row.
#pragma once

#include <string>

#include "framework/wnd.h"

class CListBox : public CWnd {
public:
    int GetCount() const;
    int GetCurSel() const;  ///< -1 when no row is selected
    /// Selects row `index`, or none when it is -1; LB_ERR for -1 and for a row that is not there,
    /// which changes nothing.
    int SetCurSel(int index);
    void ResetContent();
    /// Appends a row; its index.
    int AddString(const wchar_t* text);
    /// Puts a row at `index` (-1: at the end); its index, LB_ERR past the end.
    int InsertString(int index, const wchar_t* text);
    /// Removes row `index`; the rows left, LB_ERR when it is not there.
    int DeleteString(int index);
    int GetTextLen(int index) const;
    void GetText(int index, std::wstring& text) const;
};
