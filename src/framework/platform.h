// The platform API the framework's classes are written against. Each realisation of the
// framework implements it: framework/qt/ over Qt 6, framework/win32/ over user32 and comctl32,
// to which it forwards. Semantics follow the Win32 functions of the same names where they exist.
#pragma once

#include <string>

#include "base/win_types.h"
#include "framework/dialog_template.h"

// ---- Provided by the framework's neutral layer, called by the realisation ----------------

/// The window procedure of every window: routes the message to the CWnd attached to `hwnd`
/// (its message map), or to DefWindowProc when none is attached.
LRESULT AfxCallWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- Provided by the realisation ------------------------------------------------------------

/// Starts the platform's UI services once per process (reuses them when a program started them
/// already). `argc` and `argv` are the process's own.
void AfxPlatformInit(int& argc, char** argv);

/// Full path of the running program file.
std::wstring AfxGetModuleFileName();

/// Creates a dialog window and all its controls from `tmpl`, hidden and not yet initialised.
/// Dialog units are mapped to pixels from the template font. Child order is template order.
/// `owner` may be null. Null on failure.
HWND CreateDialogIndirect(const DialogTemplate& tmpl, HWND owner);

/// Sends WM_DESTROY to the window (children first get theirs after it), then WM_NCDESTROY to
/// each, and frees it. FALSE for a window that is not alive.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);

/// Delivers the message synchronously through AfxCallWndProc.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
/// Queues the message for the window's thread and returns at once; callable from any thread.
/// The window's loop delivers it through AfxCallWndProc in the order posted, and drops it when
/// the window is gone by then. FALSE when it could not be queued.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

/// Default processing. Dialogs: WM_CLOSE and SC_CLOSE give WM_COMMAND IDCANCEL; SC_MINIMIZE
/// and SC_RESTORE act on the window; WM_INITDIALOG answers TRUE. Controls: the class's own
/// messages (WM_SETTEXT, WM_GETTEXT, BM_*, CB_*, EM_SETSEL, ...).
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

HWND GetDlgItem(HWND dialog, int id);  ///< null when the dialog has no control with that id
int GetDlgCtrlID(HWND hwnd);
HWND GetParent(HWND hwnd);

inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND hwnd, UINT relation);  ///< GW_CHILD: first child; GW_HWNDNEXT: next sibling

/// Current style bits; WS_VISIBLE and WS_DISABLED reflect the window's present state.
DWORD GetWindowStyle(HWND hwnd);
/// The control class a window was created as; dialogs report ControlClass::Static never.
bool GetControlClass(HWND hwnd, ControlClass* kind);

BOOL EnableWindow(HWND hwnd, BOOL enable);  ///< result: TRUE if it was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL ShowWindow(HWND hwnd, int command);  ///< result: TRUE if it was visible before
BOOL IsWindowVisible(HWND hwnd);
HWND SetFocus(HWND hwnd);  ///< result: the window that had the focus
HWND GetFocus();
/// Next (or previous) control in tab order after `control` (null: from the start) that is
/// visible, enabled and a tab stop; null when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
BOOL IsIconic(HWND hwnd);
BOOL GetClientRect(HWND hwnd, RECT* rect);
int GetSystemMetrics(int index);

/// Centres the window over `over`, or in the screen's work area when `over` is null.
void CenterWindow(HWND hwnd, HWND over);

/// Runs a nested event loop until EndModalLoop is called for the window.
void RunModalLoop(HWND hwnd);
void EndModalLoop(HWND hwnd);

/// Shows a modal message box (icon and buttons from `type`) owned by `owner`; the result is the
/// command of the button that closed it.
int PlatformMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                       UINT type);

/// An icon from an .ico resource, scaled to cx by cy pixels. Icons live until the process ends.
HICON LoadIconResource(const IconResource& icon, int cx, int cy);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

/// The window's system menu; null for a window without WS_SYSMENU.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);  ///< 0 for a separator
std::wstring GetMenuString(HMENU menu, int position);
/// MF_BYCOMMAND with MF_GRAYED or MF_ENABLED: a grayed item shows but cannot be chosen. Result:
/// the item's previous state (MF_GRAYED or MF_ENABLED), (UINT)-1 when the menu has no such item.
UINT EnableMenuItem(HMENU menu, UINT id, UINT enable);
/// MF_GRAYED when the item with that command is grayed, MF_ENABLED when not, (UINT)-1 when the
/// menu has none (flags: MF_BYCOMMAND).
UINT GetMenuState(HMENU menu, UINT id, UINT flags);

/// Asks the platform's help engine for a topic. FALSE when it cannot show it.
BOOL WinHelp(HWND hwnd, const std::wstring& helpFile, UINT command, DWORD_PTR data);
