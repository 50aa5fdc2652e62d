// Dialog data exchange: members to controls (load) and controls to members with validation
// (save). A failed validation tells the operator, puts the focus back and ends the exchange.
#pragma once

#include <string>

#include "base/integer_field.h"
#include "framework/exceptions.h"
#include "framework/wnd.h"

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    HWND m_idLastControl = nullptr;
    BOOL m_bEditLastControl = FALSE;

    /// The control with that id; an exchange with a control the window lacks fails.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    /// Puts the focus on the last control (selecting an edit's whole text) and ends the exchange.
    [[noreturn]] void Fail();
};

void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_CBIndex(CDataExchange* pDX, int id, int& index);
/// At most the first 63 characters of the field are read.
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDX_Radio(CDataExchange* pDX, int id, int& value);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);
