// Message boxes, the system menu and help: the platform's own.
#include <windows.h>

#include "framework/win32/bridge.h"
#include "framework/win32/windows_half.h"

// Runs a message loop of its own until the box is closed, so timers and messages of the thread's
// other windows are still delivered meanwhile. Returns the id of the chosen button, or 0 on
// failure.
int w32::ShowMessageBox(Wnd owner, const std::wstring& text, const std::wstring& caption,
                        std::uint32_t type) {
    return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

HMENU__* w32::GetSystemMenu(Wnd hwnd, bool revert) {
    // A window without WS_SYSMENU is treated as having no system menu.
    if (!::IsWindow(hwnd) || (::GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU) == 0) {
        return nullptr;
    }
    // With revert set, user32 restores the standard menu and returns null, so null is not always a
    // failure.
    return ::GetSystemMenu(hwnd, revert ? TRUE : FALSE);
}

bool w32::AppendMenuItem(HMENU__* menu, unsigned flags, std::uintptr_t id, const wchar_t* text) {
    return menu != nullptr && ::AppendMenuW(menu, flags, id, text) != FALSE;
}

// -1 marks a missing menu and keeps it apart from an empty one, which gives 0.
int w32::GetMenuItemCount(HMENU__* menu) {
    return menu != nullptr ? ::GetMenuItemCount(menu) : -1;
}

unsigned w32::GetMenuItemID(HMENU__* menu, int position) {
    return ::GetMenuItemID(menu, position);
}

unsigned w32::EnableMenuEntry(HMENU__* menu, unsigned id, unsigned enable) {
    if (menu == nullptr) {
        return static_cast<unsigned>(-1);
    }
    const BOOL previous = ::EnableMenuItem(menu, id, enable);
    // The -1 of a missing item must be caught before masking: -1 & (MF_GRAYED | MF_DISABLED) is 3
    // and would look like a greyed, disabled item.
    return previous == -1 ? static_cast<unsigned>(-1)
                          : static_cast<unsigned>(previous) & (MF_GRAYED | MF_DISABLED);
}

unsigned w32::MenuEntryState(HMENU__* menu, unsigned id, unsigned flags) {
    if (menu == nullptr) {
        return static_cast<unsigned>(-1);
    }
    const UINT state = ::GetMenuState(menu, id, flags);
    // Drops the other state bits: a checked and greyed item, 8 | 1 = 9, is reported as 1. As
    // above, -1 passes unmasked.
    return state == static_cast<UINT>(-1) ? state : state & (MF_GRAYED | MF_DISABLED);
}

std::wstring w32::MenuItemText(HMENU__* menu, int position) {
    // With no buffer the call just measures, and the length it gives leaves out the terminator.
    const int length =
        ::GetMenuStringW(menu, static_cast<UINT>(position), nullptr, 0, MF_BYPOSITION);
    if (length <= 0) {
        return {};
    }
    // One more character for the terminator: "Exit" measures 4, needs a buffer of 5 and is cut
    // back to the 4 copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied =
        ::GetMenuStringW(menu, static_cast<UINT>(position), text.data(), length + 1, MF_BYPOSITION);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return text;
}

bool w32::ShowHelp(Wnd hwnd, const std::wstring& helpFile, unsigned command, std::uintptr_t data) {
    // The help engine starts for any name and then shows its own error for a file that is not
    // there; without the file the program says itself that help failed.
    if (helpFile.empty() || ::GetFileAttributesW(helpFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    return ::WinHelpW(hwnd, helpFile.c_str(), command, data) != FALSE;
}
