// The program's resource module: what the programs that run the panel hand the framework at
// start (AfxSetProgramResources).
#pragma once

#include "framework/dialog_template.h"

/// The dialog templates, their initialisation data, the string table and the icon, assembled
/// once.
const ResourceModule& ProgramResources();
