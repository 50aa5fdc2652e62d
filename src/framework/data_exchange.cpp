/*
 * Moves values between a dialog's controls and its variables, in the direction m_bSaveAndValidate
 * gives. Each DDX_ function first prepares its control, which records it as the last one, and Fail
 * later puts the focus there. A DDV_ check must therefore directly follow the DDX_ call for its
 * value. Failures leave by exception: CException for a control that is missing or cannot be
 * attached, CUserException for rejected input.
 */
#include "framework/data_exchange.h"

#include <string>

#include "framework/message_box.h"
#include "framework/resource_ids.h"
#include "framework/resources.h"

namespace {

inline constexpr int kTextBufferLength = static_cast<int>(kIntegerFieldLength) + 1;

bool IsRadioButton(HWND hwnd) {
    ControlClass kind{};
    if (!GetControlClass(hwnd, &kind) || kind != ControlClass::Button) {
        return false;
    }
    const DWORD type = GetWindowStyle(hwnd) & BS_TYPEMASK;
    return type == BS_AUTORADIOBUTTON || type == 0x0004 /* BS_RADIOBUTTON */;
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = GetDlgItem(m_pDlgWnd->m_hWnd, id);
    if (control == nullptr) {
        throw CException();
    }
    m_idLastControl = control;
    // Cleared for every control; PrepareEditCtrl sets it again afterwards, so an edit's flag never
    // carries over to a following combo box or button.
    m_bEditLastControl = FALSE;
    return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND control = PrepareCtrl(id);
    m_bEditLastControl = TRUE;
    return control;
}

void CDataExchange::Fail() {
    if (m_idLastControl != nullptr) {
        SetFocus(m_idLastControl);
        if (m_bEditLastControl) {
            ::SendMessage(m_idLastControl, EM_SETSEL, 0, -1);
        }
    }
    throw CUserException();
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // An exchange runs many times over a dialog's life, but the control is attached only once.
    if (control.m_hWnd != nullptr) {
        return;
    }
    HWND hwnd = pDX->PrepareCtrl(id);
    if (!control.Attach(hwnd)) {
        throw CException();
    }
}

void DDX_CBIndex(CDataExchange* pDX, int id, int& index) {
    HWND combo = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        index = static_cast<int>(::SendMessage(combo, CB_GETCURSEL, 0, 0));
    } else {
        ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    HWND edit = pDX->PrepareEditCtrl(id);
    if (!pDX->m_bSaveAndValidate) {
        const std::wstring text = std::to_wstring(value);
        ::SendMessage(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return;
    }
    wchar_t buffer[kTextBufferLength] = {};
    ::SendMessage(edit, WM_GETTEXT, kTextBufferLength, reinterpret_cast<LPARAM>(buffer));
    buffer[kTextBufferLength - 1] = L'\0';
    int read = 0;
    // Parsed into a local first: Fail throws, so `value` keeps its old content when the text is
    // not accepted.
    if (!AfxReadIntegerField(buffer, &read)) {
        AfxMessageBox(AFX_IDP_PARSE_INT);
        pDX->Fail();
    }
    value = read;
}

// `value` is the zero-based position among the group's radio buttons, not a control id. With the
// second of three checked, saving gives 1; with none checked it gives -1, and loading -1 unchecks
// them all.
void DDX_Radio(CDataExchange* pDX, int id, int& value) {
    HWND first = pDX->PrepareCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        value = -1;
    }
    // The group runs from the first button up to, not including, the next control that
    // starts a group; only radio buttons count.
    int number = 0;
    HWND hwnd = first;
    // The test comes after the body because the first button usually has WS_GROUP itself and would
    // otherwise end the walk at once.
    do {
        if (IsRadioButton(hwnd)) {
            if (pDX->m_bSaveAndValidate) {
                if (::SendMessage(hwnd, BM_GETCHECK, 0, 0) != 0) {
                    value = number;
                }
            } else {
                ::SendMessage(hwnd, BM_SETCHECK, number == value ? BST_CHECKED : BST_UNCHECKED, 0);
            }
            ++number;
        }
        hwnd = GetWindow(hwnd, GW_HWNDNEXT);
    } while (hwnd != nullptr && (GetWindowStyle(hwnd) & WS_GROUP) == 0);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue) {
    // Loading is never checked, and both bounds are themselves accepted.
    if (!pDX->m_bSaveAndValidate || (value >= minValue && value <= maxValue)) {
        return;
    }
    const std::wstring message =
        AfxFormatString2(AfxLoadString(AFX_IDP_PARSE_INT_RANGE), std::to_wstring(minValue),
                         std::to_wstring(maxValue));
    AfxMessageBox(message.c_str());
    pDX->Fail();
}
