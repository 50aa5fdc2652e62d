/*
 * Describes the main window as data: one table gives the controls with their places and styles,
 * the other the strings to load into the step-count list. The second depends on the first holding
 * IDC_STEP_COUNT as a combo box, since its entries are messages to that control.
 */
#include <string>

#include "res/resource.h"
#include "res/resource_tables.h"

namespace {

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
// Without WS_VISIBLE the control is created but stays off the screen, and out of the Tab order,
// until code shows it.
constexpr DWORD kHidden = WS_CHILD;

}  // namespace

DialogTemplate MainDialogTemplate() {
    // The hidden controls form two sets that share one strip of the window: Enable Switching spans
    // x 7 to 130 and Choose Steps 35 to 134, at nearly the same height, so showing both sets would
    // draw one over the other. Connect is a plain BS_CHECKBOX, not an automatic one, so a click
    // alone does not change its pressed look; the program has to set it.
    return DialogTemplate{
        L"Dravix",
        0,
        0,
        308,
        133,
        WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME |
            DS_SETFONT | DS_FIXEDSYS,
        WS_EX_APPWINDOW,
        L"MS Shell Dlg",
        8,
        {
            {ControlClass::Button, IDC_STATIC, L"Connection", 7, 7, 293, 44,
             kShown | BS_GROUPBOX | WS_GROUP},
            {ControlClass::ComboBox, IDC_DEVICE_LIST, L"", 12, 18, 271, 30,
             kShown | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
            {ControlClass::Button, IDC_CONNECT, L"&Connect", 15, 34, 264, 13,
             kShown | BS_CHECKBOX | BS_PUSHLIKE | WS_GROUP | WS_TABSTOP},
            {ControlClass::Button, IDC_CHOOSE_STEPS, L"Choose Steps and Control", 35, 108, 99, 10,
             kHidden | BS_AUTORADIOBUTTON | WS_GROUP},
            {ControlClass::Button, IDC_SET_STEPS, L"Set", 137, 104, 26, 14,
             kHidden | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
            {ControlClass::ComboBox, IDC_STEP_COUNT, L"", 170, 106, 26, 30,
             kHidden | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
            {ControlClass::Button, IDC_STATIC, L"Attenuation Level", 23, 52, 266, 69,
             kShown | BS_GROUPBOX | WS_GROUP},
            {ControlClass::Static, IDC_STATIC, L"Attenuation:", 58, 78, 39, 10,
             kShown | SS_LEFT | WS_GROUP},
            {ControlClass::Edit, IDC_LEVEL, L"", 118, 76, 40, 14,
             kShown | ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
            {ControlClass::Static, IDC_STATIC, L"dB", 170, 79, 9, 8, kShown | SS_LEFT | WS_GROUP},
            {ControlClass::Button, IDC_SET_LEVEL, L"Set Level", 188, 79, 75, 21,
             kShown | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
            {ControlClass::Button, IDC_ENABLE_SWITCHING, L"Enable Switching", 7, 104, 123, 14,
             kHidden | BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
            // No WS_GROUP: the arrow keys move between this button and Enable Switching.
            {ControlClass::Button, IDC_RESET_J3, L"Reset (J3 On)", 166, 103, 134, 14,
             kHidden | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Static, IDC_STATIC, L"Attenuation can be set from 0 - 30 dB", 57, 94,
             121, 18, kShown | SS_LEFT | WS_GROUP},
        },
    };
}

std::vector<DialogInitEntry> MainDialogInit() {
    // The step pattern report carries one byte per step, eight in all.
    std::vector<DialogInitEntry> entries;
    for (int steps = 1; steps <= 8; ++steps) {
        // The list has no CBS_SORT, so strings keep this order: index 0 is "1" and index 7 is "8",
        // making the step count the index plus one.
        entries.push_back({IDC_STEP_COUNT, CB_ADDSTRING, std::to_wstring(steps)});
    }
    return entries;
}
