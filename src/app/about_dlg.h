// The About box: the program's name and version, a copyright line, and the HID library's
// version, asked afresh at every opening.
#pragma once

#include <cstdint>
#include <string>

#include "framework/dialog.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override = default;

    BOOL OnInitDialog() override;

protected:
    DECLARE_MESSAGE_MAP()
};

/// The library version as the About box shows it: "major.minor", with " (Debug)" after it for
/// a zero release flag.
std::wstring FormatLibraryVersion(std::uint8_t major, std::uint8_t minor, BOOL release);
