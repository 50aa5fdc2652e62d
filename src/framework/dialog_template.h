// Dialog templates, their initialisation data, string tables and icons, held as data.
// Positions and sizes are in dialog units, as in the platform's templates.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/win_types.h"

/// The predefined control classes a template item can name.
enum class ControlClass { Button, Edit, Static, ComboBox, ListBox };

struct DialogItemTemplate {
    ControlClass kind;
    int id;  ///< -1 for controls the program never addresses
    std::wstring text;
    short x, y, cx, cy;
    DWORD style;  ///< WS_CHILD, WS_VISIBLE and the class's own styles
    DWORD exStyle = 0;
};

struct DialogTemplate {
    std::wstring caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
    std::wstring fontFace;
    int pointSize;
    std::vector<DialogItemTemplate> items;  ///< template order = child order = tab order
};

/// One step of a dialog's initialisation data: a message sent to a control with a text.
struct DialogInitEntry {
    int controlId;
    UINT message;  ///< CB_ADDSTRING for combo boxes
    std::wstring text;
};

/// An icon resource: the bytes of an .ico file.
struct IconResource {
    const std::uint8_t* data;
    std::size_t size;
};

/// The resources of one program file.
struct ResourceModule {
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, std::vector<DialogInitEntry>> dialogInit;
    std::map<UINT, std::wstring> strings;
    std::map<UINT, IconResource> icons;
};
