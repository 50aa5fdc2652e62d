/*
 * Builds the version record on the first call and gives callers a reference to that one constant
 * object.
 */
#include "res/version_info.h"

const VersionInfo& ProgramVersionInfo() {
    // The key's last four digits, 04e4, are 1252 in hex, so string table and translation name the
    // same code page.
    static const VersionInfo info{
        {1, 0, 0, 0},
        {1, 0, 0, 0},
        kVersionFlagsMask,
        0,
        kVersionOsWindows32,
        kVersionFileTypeApp,
        kVersionFileSubtypeNone,
        {
            {L"040904e4",
             {
                 {L"FileDescription", L"Dravix"},
                 {L"FileVersion", L"1.0.0.0"},
                 {L"InternalName", L"dravix"},
                 {L"LegalCopyright", kLegalCopyright},
                 {L"OriginalFilename", L"dravix.exe"},
                 {L"ProductName", L"Dravix USB Step Attenuator Control"},
                 {L"ProductVersion", L"1.0.0.0"},
             }},
        },
        {{0x0409, 1252}},
    };
    return info;
}
