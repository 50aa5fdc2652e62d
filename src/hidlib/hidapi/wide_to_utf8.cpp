/*
 * Encodes wide strings as UTF-8 unit by unit, putting the replacement character in place of an
 * invalid unit before it is encoded. The pointer overload adds only the null case.
 */
#include "hidlib/hidapi/wide_to_utf8.h"

#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "wide strings are taken as UTF-32");

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsScalarValue(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Expects a scalar value, since the last branch takes whatever is left. U+00E9 gives 0xC0 | 0x03 =
// 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    const auto byte = [&out](std::uint32_t b) { out.push_back(static_cast<char>(b)); };
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | (c >> 6));
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | (c >> 12));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | (c >> 18));
        byte(0x80 | ((c >> 12) & 0x3F));
        byte(0x80 | ((c >> 6) & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (const wchar_t unit : text) {
        // A negative unit becomes a value far above 0x10FFFF, so it is replaced too.
        const auto c = static_cast<char32_t>(unit);
        AppendUtf8(out, IsScalarValue(c) ? c : kReplacementCharacter);
    }
    return out;
}

std::optional<std::string> WideToUtf8(const wchar_t* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return WideToUtf8(std::wstring_view(text));
}
