#include "base/text.h"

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
        // The C library also "decodes" encoded surrogates and values above U+10FFFF; those, and
        // characters that look like escapes, are undecodable here.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0 ||
            !IsPlainDecodedCharacter(static_cast<char32_t>(c))) {
            // Keep the first byte, escaped, and start afresh after it.
            wide.push_back(
                static_cast<wchar_t>(kUndecodableByteEscape + static_cast<unsigned char>(*p)));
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
