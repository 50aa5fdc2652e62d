// CComboBox: the list operations of a combo-box control.
#pragma once

#include <string>

#include "framework/wnd.h"

class CComboBox : public CWnd {
public:
    int GetCount() const;
    int GetCurSel() const;  ///< -1 when nothing is selected
    int SetCurSel(int index);
    void ResetContent();
    int AddString(const wchar_t* text);
    /// First entry after `startAfter` (-1: from the top) whose whole text equals `text`
    /// ignoring letter case; -1 when there is none.
    int FindStringExact(int startAfter, const wchar_t* text) const;
    int GetLBTextLen(int index) const;
    void GetLBText(int index, std::wstring& text) const;
    BOOL GetDroppedState() const;
    void ShowDropDown(BOOL show = TRUE);
};
