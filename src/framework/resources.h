// Lookup of the program's resources, which the program hands in at start.
#pragma once

#include <string>

#include "framework/dialog_template.h"

/// Makes `module`, which must outlive every lookup, the program's resources. Programs call it
/// at start, before they create a window; until then the program's module is empty.
void AfxSetProgramResources(const ResourceModule& module);

/// The module that lookups use: the program's own unless a scope has put another in place.
const ResourceModule& AfxGetResourceModule();

/// Puts `module` in place for lookups for as long as the scope lives (tests use this to run a
/// dialog from a template with further controls).
class ResourceModuleScope {
public:
    explicit ResourceModuleScope(const ResourceModule& module);
    ~ResourceModuleScope();
    ResourceModuleScope(const ResourceModuleScope&) = delete;
    ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

private:
    const ResourceModule* m_previous;
};

const DialogTemplate* AfxFindDialogTemplate(UINT id);
const std::vector<DialogInitEntry>* AfxFindDialogInit(UINT id);
/// The string with that number; empty when the table has none.
std::wstring AfxLoadString(UINT id);
