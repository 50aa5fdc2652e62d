// The program file's version record: the fixed numbers and the per-language strings that the
// platform's file properties show.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/win_types.h"

/// The copyright line, shared by the version record and the About box.
inline constexpr wchar_t kLegalCopyright[] = L"Copyright (C) 2026 The Dravix developers";

/// Fixed-record numbers, with the platform's values.
inline constexpr DWORD kVersionFlagsMask = 0x3F;  ///< every defined file flag
inline constexpr DWORD kVersionOsWindows32 = 0x4;
inline constexpr DWORD kVersionFileTypeApp = 0x1;
inline constexpr DWORD kVersionFileSubtypeNone = 0x0;

/// A four-part version: major.minor.build.revision.
struct VersionNumber {
    WORD major;
    WORD minor;
    WORD build;
    WORD revision;
};

/// The strings for one language and code page. `key` is the language and code page as eight hex
/// digits ("040904e4" for US English, Windows-1252).
struct VersionStringTable {
    std::wstring key;
    std::vector<std::pair<std::wstring, std::wstring>> values;  ///< name, value, in file order
};

/// A language and code page the strings come in.
struct VersionTranslation {
    WORD language;
    WORD codePage;
};

struct VersionInfo {
    VersionNumber fileVersion;
    VersionNumber productVersion;
    DWORD fileFlagsMask;
    DWORD fileFlags;
    DWORD fileOs;
    DWORD fileType;
    DWORD fileSubtype;
    std::vector<VersionStringTable> stringTables;
    std::vector<VersionTranslation> translations;
};

/// The version record of the program file.
const VersionInfo& ProgramVersionInfo();
