// Filling the framework's message texts, free of any window.
#pragma once

#include <string>

/// Replaces %1 and %2 in `format` with the two texts, as data (never as a format).
std::wstring AfxFormatString2(const std::wstring& format, const std::wstring& first,
                              const std::wstring& second);
