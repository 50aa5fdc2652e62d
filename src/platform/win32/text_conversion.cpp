// 8-bit text to wide text in the thread's ANSI code page (CP_THREAD_ACP), as the platform's
// libraries hand it out. The conversion goes one character at a time: at each position the
// shortest run of bytes (one, or two for a lead byte of a double-byte code page, up to four in
// UTF-8) that MultiByteToWideChar converts with MB_ERR_INVALID_CHARS is one character. A byte
// that starts no such run (a byte the code page leaves undefined, a lead byte without its trail
// byte, a broken sequence) cannot be mapped: it becomes U+F700 + byte and conversion goes on
// after it. A decoded character that is not plain (one in that escape range, a lone surrogate)
// has each of its bytes escaped the same way, so an escape always stands for one byte and two
// distinct paths never convert to the same text.
//
// Only <windows.h> and base's plain text header are included here.
#include <windows.h>

#include "base/text.h"

namespace {

constexpr int kLongestCharacter = 4;

void EscapeBytes(std::wstring& wide, const char* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        wide.push_back(
            static_cast<wchar_t>(kUndecodableByteEscape + static_cast<unsigned char>(bytes[i])));
    }
}

bool IsPlain(const wchar_t* units, int count) {
    if (count == 2 && IS_HIGH_SURROGATE(units[0]) && IS_LOW_SURROGATE(units[1])) {
        const char32_t c = 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) +
                           (static_cast<char32_t>(units[1]) - 0xDC00);
        return IsPlainDecodedCharacter(c);
    }
    for (int i = 0; i < count; ++i) {
        if (!IsPlainDecodedCharacter(static_cast<char32_t>(units[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::wstring MultiByteToWide(const char* text) {
    std::wstring wide;
    const int length = lstrlenA(text);
    int position = 0;
    while (position < length) {
        const int left = length - position;
        wchar_t units[kLongestCharacter] = {};
        int used = 0;
        int produced = 0;
        for (int n = 1; n <= kLongestCharacter && n <= left; ++n) {
            produced = ::MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, text + position,
                                             n, units, kLongestCharacter);
            if (produced > 0) {
                used = n;
                break;
            }
        }
        if (used == 0) {
            EscapeBytes(wide, text + position, 1);
            ++position;
            continue;
        }
        if (IsPlain(units, produced)) {
            wide.append(units, static_cast<std::size_t>(produced));
        } else {
            EscapeBytes(wide, text + position, used);
        }
        position += used;
    }
    return wide;
}
