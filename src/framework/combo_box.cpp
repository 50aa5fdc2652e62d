/*
 * Turns each list operation into one message to the control and converts its reply, so the list
 * and selection live in the control and nothing is cached here.
 */
#include "framework/combo_box.h"

#include <vector>

int CComboBox::GetCount() const {
    return static_cast<int>(SendMessage(CB_GETCOUNT));
}

int CComboBox::GetCurSel() const {
    return static_cast<int>(SendMessage(CB_GETCURSEL));
}

int CComboBox::SetCurSel(int index) {
    return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index)));
}

void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}

int CComboBox::AddString(const wchar_t* text) {
    return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::FindStringExact(int startAfter, const wchar_t* text) const {
    return static_cast<int>(SendMessage(CB_FINDSTRINGEXACT, static_cast<WPARAM>(startAfter),
                                        reinterpret_cast<LPARAM>(text)));
}

int CComboBox::GetLBTextLen(int index) const {
    return static_cast<int>(SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index)));
}

// Asks for the length first, then copies through a buffer; `text` is always overwritten, ending up
// empty if either step fails.
void CComboBox::GetLBText(int index, std::wstring& text) const {
    const int length = GetLBTextLen(index);
    if (length < 0) {
        text.clear();
        return;
    }
    // The length leaves out the terminator: "abc" reports 3 and needs 4 places.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index),
                                       reinterpret_cast<LPARAM>(buffer.data()));
    // A negative reply is an error code and must not be converted to a huge unsigned length.
    text.assign(buffer.data(), copied < 0 ? 0 : static_cast<std::size_t>(copied));
}

BOOL CComboBox::GetDroppedState() const {
    return SendMessage(CB_GETDROPPEDSTATE) != 0 ? TRUE : FALSE;
}

void CComboBox::ShowDropDown(BOOL show) {
    SendMessage(CB_SHOWDROPDOWN, show ? TRUE : FALSE);
}
