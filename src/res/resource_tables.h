// The tables the program's resource module is assembled from.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/dialog_template.h"

/// The main window (IDD_MAIN).
DialogTemplate MainDialogTemplate();

/// What the main window's controls hold before WM_INITDIALOG: the step counts to choose from.
std::vector<DialogInitEntry> MainDialogInit();

/// The Sequence window (IDD_SEQUENCE).
DialogTemplate SequenceDialogTemplate();

/// The About box (IDD_ABOUTBOX).
DialogTemplate AboutDialogTemplate();

/// The string table: the program's messages and the framework's own prompts.
std::map<UINT, std::wstring> ProgramStringTable();

/// The program icon (IDI_MAIN), compiled in from dravix.ico.
IconResource MainIconResource();
