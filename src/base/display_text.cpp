/*
 * Turns text into bytes fit for output, one character at a time, by two independent conversions
 * that callers may chain.
 */
#include "base/display_text.h"

#include <climits>
#include <cstdio>
#include <cwchar>

#include "base/text.h"

std::string DisplayText(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        // Unsigned, because a signed char of 0x80 or more is negative and would pass the < 0x20
        // test, escaping the bytes of UTF-8 letters.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // Backslash, x, two hex digits and the terminating zero: a line feed becomes \x0A.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text;
}

std::string NarrowFromWide(const std::wstring& text) {
    std::string narrow;
    std::mbstate_t state{};
    for (const wchar_t c : text) {
        const auto code = static_cast<char32_t>(c);
        // Undoes MultiByteToWide's escape: 0xF7E9 gives back the byte 0xE9.
        if (code >= kUndecodableByteEscape && code <= kUndecodableByteEscape + 0xFF) {
            narrow += static_cast<char>(code - kUndecodableByteEscape);
            continue;
        }
        char bytes[MB_LEN_MAX];
        const std::size_t n = std::wcrtomb(bytes, c, &state);
        if (n == static_cast<std::size_t>(-1)) {
            narrow += '?';
            // A failed conversion leaves the shift state unspecified, so the next character starts
            // from a fresh one.
            state = std::mbstate_t{};
        } else {
            narrow.append(bytes, n);
        }
    }
    return narrow;
}
