/*
 * Finds the handler for a message by walking the chain of message maps from the object's own class
 * to the root, then calls its thunk.
 */
#include "framework/cmd_target.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The null thunk ends the table, and the null base pointer below ends the chain.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
    // GetMessageMap is virtual, so a derived class's entry hides a base entry for the same
    // message, code and id.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->thunk != nullptr; ++e) {
            if (e->nMessage == message && e->nCode == code && e->nID == id) {
                return e;
            }
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, UINT nCode, WPARAM wParam, LPARAM lParam) {
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(WM_COMMAND, nCode, nID);
    if (entry == nullptr) {
        return FALSE;
    }
    entry->thunk(this, wParam, lParam);
    return TRUE;
}
