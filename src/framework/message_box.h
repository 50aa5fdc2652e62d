// Message boxes. Every one of them goes through AfxShowMessageBox, which a test can redirect.
#pragma once

#include <functional>
#include <string>

#include "base/format_string.h"
#include "base/win_types.h"

class CWnd;

/// Shows a modal message box and returns the command that closed it. Without an icon in
/// `type` it shows the warning icon; a null caption gives the application name; a null owner
/// gives the main window.
int AfxShowMessageBox(CWnd* owner, const std::wstring& text, const wchar_t* caption, UINT type);

/// A message box owned by the main window, captioned with the application name.
int AfxMessageBox(const wchar_t* text, UINT type = MB_OK);
int AfxMessageBox(UINT stringId, UINT type = MB_OK);

/// Where message boxes go: by default the platform's own. The handler receives the resolved
/// owner, text, caption and type.
using MessageBoxHandler = std::function<int(HWND owner, const std::wstring& text,
                                            const std::wstring& caption, UINT type)>;

/// Sends every message box to `handler` for as long as the scope lives.
class MessageBoxHandlerScope {
public:
    explicit MessageBoxHandlerScope(MessageBoxHandler handler);
    ~MessageBoxHandlerScope();
    MessageBoxHandlerScope(const MessageBoxHandlerScope&) = delete;
    MessageBoxHandlerScope& operator=(const MessageBoxHandlerScope&) = delete;

private:
    MessageBoxHandler m_previous;
};
