/*
 * Looks up dialogs, their initial data and strings by number in one current module: the override
 * if a scope has set one, else the program's, else an empty one. Both are held as plain pointers,
 * not copies.
 */
#include "framework/resources.h"

namespace {

const ResourceModule* g_program = nullptr;
const ResourceModule* g_override = nullptr;

}  // namespace

void AfxSetProgramResources(const ResourceModule& module) {
    g_program = &module;
}

const ResourceModule& AfxGetResourceModule() {
    if (g_override != nullptr) {
        return *g_override;
    }
    static const ResourceModule none;
    return g_program != nullptr ? *g_program : none;
}

// Scopes must end in reverse order of their start: with B inside A, B's end restores A's module
// and A's end restores null.
ResourceModuleScope::ResourceModuleScope(const ResourceModule& module) : m_previous(g_override) {
    g_override = &module;
}

ResourceModuleScope::~ResourceModuleScope() {
    g_override = m_previous;
}

const DialogTemplate* AfxFindDialogTemplate(UINT id) {
    const auto& dialogs = AfxGetResourceModule().dialogs;
    const auto it = dialogs.find(id);
    return it == dialogs.end() ? nullptr : &it->second;
}

const std::vector<DialogInitEntry>* AfxFindDialogInit(UINT id) {
    const auto& init = AfxGetResourceModule().dialogInit;
    const auto it = init.find(id);
    return it == init.end() ? nullptr : &it->second;
}

std::wstring AfxLoadString(UINT id) {
    const auto& strings = AfxGetResourceModule().strings;
    const auto it = strings.find(id);
    return it == strings.end() ? std::wstring() : it->second;
}
