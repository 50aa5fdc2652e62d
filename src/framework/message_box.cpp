/*
 * Fills in a missing icon, owner and caption, then hands the box to the installed handler or,
 * without one, to the platform. The handler is a single process-wide slot that
 * MessageBoxHandlerScope swaps.
 */
#include "framework/message_box.h"

#include "framework/current_app.h"
#include "framework/platform.h"
#include "framework/resources.h"
#include "framework/wnd.h"

namespace {

inline constexpr UINT kIconMask = 0x00F0;

MessageBoxHandler& CurrentHandler() {
    static MessageBoxHandler handler;
    return handler;
}

}  // namespace

int AfxShowMessageBox(CWnd* owner, const std::wstring& text, const wchar_t* caption, UINT type) {
    // The masked bits hold one icon value: MB_OK (0) gains the warning icon, MB_YESNO |
    // MB_ICONQUESTION (0x24) stays as it is.
    if ((type & kIconMask) == 0) {
        type |= MB_ICONWARNING;
    }
    if (owner == nullptr) {
        owner = AfxGetMainWnd();
    }
    // Still null when there is no main window either.
    const HWND ownerHandle = owner != nullptr ? owner->m_hWnd : nullptr;
    const std::wstring title = caption != nullptr ? std::wstring(caption) : AfxGetAppName();
    if (CurrentHandler()) {
        return CurrentHandler()(ownerHandle, text, title, type);
    }
    return PlatformMessageBox(ownerHandle, text, title, type);
}

int AfxMessageBox(const wchar_t* text, UINT type) {
    return AfxShowMessageBox(nullptr, text != nullptr ? text : L"", nullptr, type);
}

int AfxMessageBox(UINT stringId, UINT type) {
    return AfxShowMessageBox(nullptr, AfxLoadString(stringId), nullptr, type);
}

MessageBoxHandlerScope::MessageBoxHandlerScope(MessageBoxHandler handler)
    : m_previous(std::move(CurrentHandler())) {
    CurrentHandler() = std::move(handler);
}

// Nested scopes must end in reverse order, since each puts back the handler it found.
MessageBoxHandlerScope::~MessageBoxHandlerScope() {
    CurrentHandler() = std::move(m_previous);
}
