/*
 * Shows a modal dialog and fills in its library version field during initialisation, before the
 * user sees it.
 */
#include "app/about_dlg.h"

#include "device/hid_device.h"
#include "res/resource.h"
#include "ui/about_box.h"

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

std::wstring FormatLibraryVersion(std::uint8_t major, std::uint8_t minor, BOOL release) {
    // Both bytes widen to int, so they print as digits: 2, 1 and a zero release give "2.1
    // (Debug)".
    return std::to_wstring(major) + L"." + std::to_wstring(minor) +
           (release == 0 ? L" (Debug)" : L"");
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    BOOL release = 0;
    // If the query fails, the field keeps the text it already had.
    if (HidDevice_GetHidLibraryVersion(&major, &minor, &release) == kHidSuccess) {
        SetDlgItemText(IDC_LIB_VERSION, FormatLibraryVersion(major, minor, release).c_str());
    }
    return TRUE;
}

void RunAboutBox() {
    CAboutDlg dlg;
    dlg.DoModal();
}
