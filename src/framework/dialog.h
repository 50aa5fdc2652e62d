// CDialog: a window built from a dialog template, run modally or modelessly.
#pragma once

#include "framework/wnd.h"

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    /// Disables the owner, builds the window from its template, initialises it, shows it
    /// centred and runs until EndDialog; the window is destroyed before this returns.
    /// Result: the EndDialog value, or -1 when the window could not be created.
    virtual INT_PTR DoModal();

    /// Builds, initialises and shows the window without a modal run (tools and tests drive it
    /// from the outside). FALSE when it could not be created or initialisation ended it.
    BOOL Create(CWnd* parent = nullptr);

    /// Ends the dialog with `result`: a modal run returns it; a modeless window is destroyed.
    void EndDialog(int result);
    /// The value EndDialog was given; -1 before.
    int GetDialogResult() const { return m_nModalResult; }

    /// The framework's initialisation: the template's initialisation data, then a load
    /// exchange. Either failing ends the dialog with -1.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

    UINT GetTemplateId() const { return m_nIDTemplate; }

    BOOL OnCmdMsg(UINT nID, UINT nCode, WPARAM wParam, LPARAM lParam) override;

protected:
    /// Sends every entry of the template's initialisation data to its control.
    BOOL ExecuteDlgInit();

    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    HWND CreateFromTemplate(HWND owner);
    HWND OwnerHandle() const;

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    int m_nModalResult = -1;
    bool m_bModal = false;
    bool m_bInLoop = false;
    bool m_bInInit = false;
    bool m_bEnded = false;
};
