/*
 * Keeps window menus as plain lists of MenuItem and builds a QMenu from the list each time one is
 * shown. The other functions read or change the stored items, so a change appears at the next
 * opening. The window's record owns its menu, and GetSystemMenu gives out a bare pointer to it.
 * Functions that take a position count separators, while those that take an id skip them.
 */
#include "framework/qt/system_menu.h"

#include <QAction>
#include <QMenu>

#include "framework/platform.h"
#include "framework/qt/window_registry.h"

// The style decides the positions: with WS_MINIMIZEBOX there are four items and Close is at 3,
// without it three and Close is at 2.
std::unique_ptr<HMENU__> AfxQtDefaultSystemMenu(DWORD style) {
    // Only the commands Qt can carry out on a fixed-size dialog: no Move, Size or Maximize.
    auto menu = std::make_unique<HMENU__>();
    menu->items.push_back({SC_RESTORE, L"&Restore", false, false});
    if ((style & WS_MINIMIZEBOX) != 0) {
        menu->items.push_back({SC_MINIMIZE, L"Mi&nimize", false, false});
    }
    menu->items.push_back({0, L"", true, false});
    // Qt shows what follows the tab in the shortcut column.
    menu->items.push_back({SC_CLOSE, L"&Close\tAlt+F4", false, false});
    return menu;
}

void AfxQtShowSystemMenu(HWND dialog, const QPoint& globalPos) {
    HWND__* window = AfxQtLive(dialog);
    if (window == nullptr || window->systemMenu == nullptr) {
        return;
    }
    const bool minimized = IsIconic(dialog) != FALSE;
    // Not parented to the dialog: the dialog may be destroyed while the menu runs.
    QMenu menu;
    for (const MenuItem& item : window->systemMenu->items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdWString(item.text));
        action->setData(item.id);
        // Restore and Minimize follow the window's state as the menu opens; the stored grayed flag
        // counts only for the other items.
        if (item.id == SC_RESTORE) {
            action->setEnabled(minimized);
        } else if (item.id == SC_MINIMIZE) {
            action->setEnabled(!minimized);
        } else {
            action->setEnabled(!item.grayed);
        }
    }
    const QAction* chosen = menu.exec(globalPos);
    // A menu dismissed without a choice gives null. The dialog may be gone by now, so AfxQtDeliver
    // looks the handle up again.
    if (chosen != nullptr) {
        AfxQtDeliver(dialog, WM_SYSCOMMAND, chosen->data().toUInt(), 0);
    }
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr || window->systemMenu == nullptr) {
        return nullptr;
    }
    if (revert) {
        // The handle stays the same: the program may still hold it.
        window->systemMenu->items = AfxQtDefaultSystemMenu(window->style)->items;
        return nullptr;
    }
    return window->systemMenu.get();
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const wchar_t* text) {
    if (menu == nullptr) {
        return FALSE;
    }
    if ((flags & MF_SEPARATOR) != 0) {
        menu->items.push_back({0, L"", true, false});
    } else {
        // The text is copied, so the caller's string need not outlive the call; null gives an
        // empty text.
        menu->items.push_back({static_cast<UINT>(id),
                               text != nullptr ? std::wstring(text) : std::wstring(), false,
                               (flags & MF_GRAYED) != 0});
    }
    return TRUE;
}

int GetMenuItemCount(HMENU menu) {
    return menu != nullptr ? static_cast<int>(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    if (menu == nullptr || position < 0 || position >= static_cast<int>(menu->items.size())) {
        // Differs from 0, which is what a separator answers.
        return static_cast<UINT>(-1);
    }
    return menu->items[static_cast<std::size_t>(position)].id;
}

std::wstring GetMenuString(HMENU menu, int position) {
    if (menu == nullptr || position < 0 || position >= static_cast<int>(menu->items.size())) {
        return {};
    }
    return menu->items[static_cast<std::size_t>(position)].text;
}

namespace {
// Takes the first item when several share the id. The pointer goes stale once items are added or
// replaced, so callers use it at once.
MenuItem* FindCommand(HMENU menu, UINT id) {
    if (menu == nullptr) {
        return nullptr;
    }
    for (MenuItem& item : menu->items) {
        if (!item.separator && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}
}  // namespace

UINT EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    MenuItem* item = FindCommand(menu, id);
    if (item == nullptr) {
        return static_cast<UINT>(-1);
    }
    // Read before the change, since the caller gets the old state. MF_ENABLED is zero, which
    // leaves -1 free to mean that there is no such item.
    const UINT previous = item->grayed ? MF_GRAYED : MF_ENABLED;
    item->grayed = (enable & MF_GRAYED) != 0;
    return previous;
}

UINT GetMenuState(HMENU menu, UINT id, UINT /*flags*/) {
    const MenuItem* item = FindCommand(menu, id);
    if (item == nullptr) {
        return static_cast<UINT>(-1);
    }
    return item->grayed ? MF_GRAYED : MF_ENABLED;
}
