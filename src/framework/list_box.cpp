/*
 * Operations become LB_ messages sent to the control, which holds the rows; nothing is cached
 * here. Failures come back as the message's negative result, except in GetText, which turns them
 * into an empty string.
 */
#include "framework/list_box.h"

#include <vector>

int CListBox::GetCount() const {
    return static_cast<int>(SendMessage(LB_GETCOUNT));
}

int CListBox::GetCurSel() const {
    return static_cast<int>(SendMessage(LB_GETCURSEL));
}

int CListBox::SetCurSel(int index) {
    // An index of -1 widens to a WPARAM with all bits set, which reads back as -1 once cast to a
    // signed type.
    return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index)));
}

void CListBox::ResetContent() {
    SendMessage(LB_RESETCONTENT);
}

int CListBox::AddString(const wchar_t* text) {
    return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CListBox::InsertString(int index, const wchar_t* text) {
    return static_cast<int>(
        SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text)));
}

int CListBox::DeleteString(int index) {
    return static_cast<int>(SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index)));
}

int CListBox::GetTextLen(int index) const {
    return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
}

void CListBox::GetText(int index, std::wstring& text) const {
    const int length = GetTextLen(index);
    if (length < 0) {
        text.clear();
        return;
    }
    // LB_GETTEXTLEN leaves out the terminator, so a row "COM3" reports 4 and needs 5 elements.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessage(LB_GETTEXT, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(buffer.data()));
    // Only the characters reported as copied are taken; a negative result gives empty text.
    text.assign(buffer.data(), copied < 0 ? 0 : static_cast<std::size_t>(copied));
}
