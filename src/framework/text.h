// Conversion of the 8-bit text that libraries hand out to wide text.
#pragma once

#include <string>

/// Converts zero-terminated 8-bit text with the current locale's multibyte conversion (the
/// program calls setlocale(LC_ALL, "") at start). A byte that does not decode becomes
/// U+F700 + byte (a private-use character, which survives every UI toolkit's text handling,
/// unlike a lone surrogate), so nothing is dropped and distinct inputs stay distinct.
std::wstring MultiByteToWide(const char* text);
