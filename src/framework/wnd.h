// CWnd: a window of the platform, addressed through its handle, with a message map.
#pragma once

#include <string>

#include "framework/cmd_target.h"
#include "framework/platform.h"

class CMenu;

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    /// The object attached to `hwnd`, or a temporary one that lives until the window is
    /// destroyed. Null for a null handle.
    static CWnd* FromHandle(HWND hwnd);
    /// The object attached to `hwnd`, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);

    /// Attaches this object to a window so that the window's messages reach its message map.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    /// Attaches this object to the parent's control with that id.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    /// Queues the message for this window; callable from any thread (see ::PostMessage).
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Controls by id. GetDlgItem returns null for an id the window lacks.
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    void SetDlgItemText(int id, const wchar_t* text);
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;

    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    CWnd* GetParent() const;
    CWnd* GetWindow(UINT relation) const;

    void SetWindowText(const wchar_t* text);
    int GetWindowText(wchar_t* buffer, int maxCount) const;
    void GetWindowText(std::wstring& text) const;
    int GetWindowTextLength() const;

    CWnd* SetFocus();
    static CWnd* GetFocus();

    CMenu* GetSystemMenu(BOOL revert) const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    BOOL IsIconic() const;
    void GetClientRect(RECT* rect) const;

    /// A modal message box owned by this window; a null caption gives the application name.
    int MessageBox(const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);

    BOOL DestroyWindow();

    /// Saves the controls into members (TRUE) or loads them (FALSE) through DoDataExchange.
    /// FALSE when a validation failed or the exchange failed otherwise; the operator was told.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    /// The window procedure: the message map first, then DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    /// Dispatches through the message map; FALSE when no entry took the message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    friend class CDataExchange;
    friend LRESULT AfxCallWndProc(HWND, UINT, WPARAM, LPARAM);

    /// Default processing of the message being handled.
    LRESULT Default();
    virtual void DoDataExchange(class CDataExchange* pDX);
    /// Called after the window is gone (WM_NCDESTROY) and the object detached.
    virtual void PostNcDestroy() {}

    // The framework's default handlers, which message maps may name.
    void OnPaint();
    void OnDestroy();
    void OnSysCommand(UINT id, LPARAM lParam);
    HCURSOR OnQueryDragIcon();
    BOOL OnDeviceChange(UINT eventType, DWORD_PTR data);
    void OnHScroll(UINT code, UINT position, CWnd* scrollBar);
    void OnTimer(UINT_PTR id);

    DECLARE_MESSAGE_MAP()

private:
    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current{0, 0, 0};
};

namespace afx {
template <auto F>
LRESULT ScrollThunk(CCmdTarget* t, WPARAM w, LPARAM l) {
    (Target<F>(t)->*F)(LOWORD(w), HIWORD(w), CWnd::FromHandle(reinterpret_cast<HWND>(l)));
    return 0;
}
}  // namespace afx

/// A menu, addressed through its handle.
class CMenu {
public:
    HMENU m_hMenu = nullptr;

    static CMenu* FromHandle(HMENU menu);
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr);
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;
    std::wstring GetMenuString(int position) const;
    UINT EnableMenuItem(UINT id, UINT enable);
    UINT GetMenuState(UINT id, UINT flags) const;
};
