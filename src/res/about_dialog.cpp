#include <string>

#include "res/resource.h"
#include "res/resource_tables.h"
#include "res/version_info.h"

namespace {

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;

}  // namespace

DialogTemplate AboutDialogTemplate() {
    return DialogTemplate{
        L"About Dravix",
        0,
        0,
        293,
        54,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
        0,
        L"MS Shell Dlg",
        8,
        {
            // An SS_ICON static names its icon by number. This one once named a number the
            // program file holds no icon for, so the box stayed empty; it shows IDI_MAIN.
            {ControlClass::Static, IDC_STATIC, std::to_wstring(IDI_MAIN), 11, 17, 20, 20,
             kShown | SS_ICON},
            {ControlClass::Static, IDC_STATIC, L"Dravix 1.0", 40, 10, 119, 8,
             kShown | SS_LEFT | SS_NOPREFIX | WS_GROUP},
            {ControlClass::Static, IDC_STATIC, kLegalCopyright, 39, 31, 240, 8,
             kShown | SS_LEFT | WS_GROUP},
            {ControlClass::Button, IDOK, L"OK", 186, 6, 50, 16,
             kShown | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
            {ControlClass::Static, IDC_STATIC, L"HID library version:", 40, 21, 88, 8,
             kShown | SS_LEFT | WS_GROUP},
            {ControlClass::Static, IDC_LIB_VERSION, L"1.0", 132, 21, 12, 8,
             kShown | SS_LEFT | WS_GROUP},
        },
    };
}
