// Conversion of the 8-bit text that libraries hand out to wide text.
#pragma once

#include <string>

/// A byte that does not decode becomes kUndecodableByteEscape + byte, a private-use character
/// (it survives every UI toolkit's text handling, unlike a lone surrogate).
inline constexpr char32_t kUndecodableByteEscape = 0xF700;

/// True when a character decoded from 8-bit text may stand for itself in the wide text: a
/// Unicode scalar value (no surrogate, nothing above U+10FFFF) outside the escape range. The
/// bytes of any other decoded character are escaped one by one, so that an escape always stands
/// for exactly one byte and distinct inputs stay distinct.
constexpr bool IsPlainDecodedCharacter(char32_t c) {
    const bool scalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    const bool escape = c >= kUndecodableByteEscape && c <= kUndecodableByteEscape + 0xFF;
    return scalar && !escape;
}

/// Converts zero-terminated 8-bit text with the platform's narrow-to-wide conversion (the
/// current locale's on Linux: the program calls setlocale(LC_ALL, "") at start). Undecodable
/// bytes are escaped as above, so nothing is dropped.
std::wstring MultiByteToWide(const char* text);
