/*
 * Decodes one character at a time with mbrtowc, carrying the conversion state from each to the
 * next.
 */
#include "framework/text.h"

#include <cstring>
#include <cwchar>

std::wstring MultiByteToWide(const char* text) {
    std::wstring wide;
    std::mbstate_t state{};
    const char* p = text;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        wchar_t c = 0;
        const std::size_t n = std::mbrtowc(&c, p, left, &state);
        // In a UTF-8 locale, text ending in the cut-off bytes E2 82 gives -2 and then -1, so it
        // becomes U+F7E2 U+F782.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0) {
            // Invalid or cut-off sequence: keep the byte, escaped, and start afresh after it.
            wide.push_back(static_cast<wchar_t>(0xF700 + static_cast<unsigned char>(*p)));
            state = std::mbstate_t{};
            ++p;
            --left;
            continue;
        }
        wide.push_back(c);
        p += n;
        left -= n;
    }
    return wide;
}
