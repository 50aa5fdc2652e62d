/*
 * Runs a dialog from its template to its result, modal or modeless. CreateFromTemplate sends
 * WM_INITDIALOG, which reaches OnInitDialog through the message map and fills the controls.
 * EndDialog records the result, and the state flags decide whether it also stops the modal loop,
 * destroys the window, or leaves the cleanup to DoModal or Create.
 */
#include "framework/dialog.h"

#include "framework/current_app.h"
#include "framework/resources.h"
#include "framework/win_app.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    if (m_hWnd != nullptr) {
        // Destroy while this object is still a CDialog, so that WM_DESTROY reaches its map.
        ::DestroyWindow(m_hWnd);
    }
}

HWND CDialog::OwnerHandle() const {
    if (m_pParentWnd != nullptr) {
        return m_pParentWnd->m_hWnd;
    }
    // The main window is the fallback owner, except when this dialog is the main window, since it
    // cannot own itself.
    CWnd* main = AfxGetMainWnd();
    return main != nullptr && main != this ? main->m_hWnd : nullptr;
}

HWND CDialog::CreateFromTemplate(HWND owner) {
    const DialogTemplate* tmpl = AfxFindDialogTemplate(m_nIDTemplate);
    if (tmpl == nullptr) {
        return nullptr;
    }
    HWND hwnd = CreateDialogIndirect(*tmpl, owner);
    if (hwnd == nullptr) {
        return nullptr;
    }
    // Attached before WM_INITDIALOG is sent, because the handlers look up controls through m_hWnd.
    Attach(hwnd);
    m_bEnded = false;
    m_nModalResult = -1;
    // While this is set, EndDialog does not destroy a modeless window, which would otherwise
    // vanish beneath its own initialisation.
    m_bInInit = true;
    const LRESULT focusDefault = SendMessage(WM_INITDIALOG, 0, 0);
    m_bInInit = false;
    // The handle is tested again because the handler may have destroyed the window. A zero reply
    // means it has placed the focus itself.
    if (focusDefault != 0 && m_hWnd != nullptr) {
        if (HWND first = GetNextDlgTabItem(m_hWnd, nullptr, FALSE)) {
            ::SetFocus(first);
        }
    }
    return m_hWnd;
}

INT_PTR CDialog::DoModal() {
    const HWND owner = OwnerHandle();
    // An owner that was already disabled, perhaps by an outer dialog, is left alone and not
    // enabled at the end.
    const bool disableOwner = owner != nullptr && ::IsWindowEnabled(owner);
    if (disableOwner) {
        ::EnableWindow(owner, FALSE);
    }
    m_bModal = true;
    HWND hwnd = CreateFromTemplate(owner);
    // An EndDialog during initialisation skips the loop, which nothing would then stop; its result
    // is still returned.
    if (hwnd != nullptr && !m_bEnded) {
        CenterWindow(hwnd, owner);
        ::ShowWindow(hwnd, SW_SHOW);
        m_bInLoop = true;
        RunModalLoop(hwnd);
        m_bInLoop = false;
    }
    // The owner comes back before the dialog goes, so that activation returns to it.
    if (disableOwner) {
        ::EnableWindow(owner, TRUE);
    }
    if (m_hWnd != nullptr) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        ::DestroyWindow(m_hWnd);
    }
    m_bModal = false;
    return hwnd == nullptr ? -1 : m_nModalResult;
}

BOOL CDialog::Create(CWnd* parent) {
    if (parent != nullptr) {
        m_pParentWnd = parent;
    }
    m_bModal = false;
    const HWND owner = OwnerHandle();
    HWND hwnd = CreateFromTemplate(owner);
    if (hwnd == nullptr) {
        return FALSE;
    }
    // Initialisation ended the dialog but left the window standing, so it is destroyed here.
    if (m_bEnded) {
        ::DestroyWindow(hwnd);
        return FALSE;
    }
    CenterWindow(hwnd, owner);
    ::ShowWindow(hwnd, SW_SHOW);
    return TRUE;
}

void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    m_bEnded = true;
    if (m_bModal) {
        if (m_bInLoop) {
            EndModalLoop(m_hWnd);
        }
    } else if (!m_bInInit && m_hWnd != nullptr) {
        ::DestroyWindow(m_hWnd);
    }
}

BOOL CDialog::ExecuteDlgInit() {
    // A template without initial entries counts as success; a missing control or a negative reply
    // stops the filling and fails.
    const std::vector<DialogInitEntry>* init = AfxFindDialogInit(m_nIDTemplate);
    if (init == nullptr) {
        return TRUE;
    }
    for (const DialogInitEntry& entry : *init) {
        HWND control = ::GetDlgItem(m_hWnd, entry.controlId);
        if (control == nullptr) {
            return FALSE;
        }
        const LRESULT result =
            ::SendMessage(control, entry.message, 0, reinterpret_cast<LPARAM>(entry.text.c_str()));
        if (result < 0) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL CDialog::OnInitDialog() {
    // The order matters: ExecuteDlgInit fills the lists first, so that UpdateData can then select
    // an index in them.
    if (!ExecuteDlgInit() || !UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) {
    return OnInitDialog();
}

void CDialog::OnOK() {
    // When saving fails the dialog stays open, so the operator can correct the input.
    if (!UpdateData(TRUE)) {
        return;
    }
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT nID, UINT nCode, WPARAM wParam, LPARAM lParam) {
    if (CWnd::OnCmdMsg(nID, nCode, wParam, lParam)) {
        return TRUE;
    }
    // Commands no dialog map takes go on to the application (F1's ID_HELP among them).
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return FALSE;
    }
    // The application knows this dialog as the help context only while it handles the command;
    // clearing it afterwards leaves no pointer to a dialog that may soon be gone.
    app->SetHelpContextDialog(this);
    const BOOL handled = app->OnCmdMsg(nID, nCode, wParam, lParam);
    app->SetHelpContextDialog(nullptr);
    return handled;
}
