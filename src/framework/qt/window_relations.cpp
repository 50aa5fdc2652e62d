/*
 * Answers how dialogs and controls relate, from the parent and children fields of their records.
 * Children stand in template order, which therefore decides which control comes first, next or is
 * reached by Tab. Handles that are not live get null, 0 or false.
 */
#include <algorithm>

#include "framework/platform.h"
#include "framework/qt/window_registry.h"

namespace {

// Hidden or disabled controls cannot take the focus, so the search passes over them even with
// WS_TABSTOP.
bool IsTabStop(HWND control) {
    const DWORD style = GetWindowStyle(control);
    return (style & WS_TABSTOP) != 0 && (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

}  // namespace

HWND GetDlgItem(HWND dialog, int id) {
    HWND__* window = AfxQtLive(dialog);
    if (window == nullptr) {
        return nullptr;
    }
    // When several controls share an id, the first in template order wins.
    for (HWND child : window->children) {
        if (child->id == id) {
            return child;
        }
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    return window != nullptr && !window->isDialog ? window->id : 0;
}

HWND GetParent(HWND hwnd) {
    HWND__* window = AfxQtLive(hwnd);
    return window != nullptr ? window->parent : nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    if (relation == GW_CHILD) {
        return window->children.empty() ? nullptr : window->children.front();
    }
    // Only controls have siblings here. The last one gives null; there is no wrapping around as in
    // GetNextDlgTabItem.
    if (relation == GW_HWNDNEXT && !window->isDialog) {
        const auto& siblings = window->parent->children;
        const auto it = std::find(siblings.begin(), siblings.end(), hwnd);
        return it != siblings.end() && it + 1 != siblings.end() ? *(it + 1) : nullptr;
    }
    return nullptr;
}

bool GetControlClass(HWND hwnd, ControlClass* kind) {
    HWND__* window = AfxQtLive(hwnd);
    if (window == nullptr || window->isDialog || kind == nullptr) {
        return false;
    }
    *kind = window->controlClass;
    return true;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    HWND__* window = AfxQtLive(dialog);
    if (window == nullptr || window->children.empty()) {
        return nullptr;
    }
    const auto& children = window->children;
    const int count = static_cast<int>(children.size());
    const auto it = std::find(children.begin(), children.end(), control);
    // From the start: as if coming from just before the first (or after the last) control.
    int position =
        it != children.end() ? static_cast<int>(it - children.begin()) : (previous ? count : -1);
    const int step = previous ? -1 : 1;
    // At most `count` steps, so the search ends even without a tab stop. The last step returns to
    // the starting control: with three controls, from 1 it tries 2, 0 and 1.
    for (int i = 0; i < count; ++i) {
        // C++ remainders keep the sign: going back from 0 of 3, -1 % 3 is -1, and adding 3 before
        // the second remainder gives 2.
        position = ((position + step) % count + count) % count;
        if (IsTabStop(children[static_cast<std::size_t>(position)])) {
            return children[static_cast<std::size_t>(position)];
        }
    }
    return nullptr;
}
