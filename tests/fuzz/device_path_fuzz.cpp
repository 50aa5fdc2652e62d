// Library paths as wide text, and the path comparison.
//
// The input's first byte picks the locale (UTF-8 or the plain C locale) and where the input
// splits into two paths; each path is converted from a buffer of exactly its length, as the
// library hands them. The conversion must be undone by a plain re-encoding (each escape is its
// byte, every other character its UTF-8 form), which makes it one-to-one: distinct byte paths
// stay distinct. Every character must be a Unicode scalar value, and every ASCII byte must stand
// for itself. The comparison must be reflexive and symmetric, agree with a reference that folds
// only A-Z, and hold between a path and itself with the case of letters flipped.
#include <clocale>
#include <string>

#include "base/text.h"
#include "device/device_path.h"
#include "fuzz_check.h"

namespace {

bool IsScalar(wchar_t c) {
    return c > 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool IsEscape(wchar_t c) {
    return c >= static_cast<wchar_t>(kUndecodableByteEscape) &&
           c <= static_cast<wchar_t>(kUndecodableByteEscape + 0xFF);
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string Reencode(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
        if (IsEscape(c)) {
            bytes.push_back(static_cast<char>(c - static_cast<wchar_t>(kUndecodableByteEscape)));
        } else {
            AppendUtf8(bytes, static_cast<char32_t>(c));
        }
    }
    return bytes;
}

bool IsAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool ReferenceEqual(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool sameLetter = IsAsciiLetter(a[i]) && (a[i] ^ 0x20) == b[i];
        if (a[i] != b[i] && !sameLetter) {
            return false;
        }
    }
    return true;
}

// The path as the list shows it, from a library buffer of exactly `bytes` and one more byte,
// which the conversion overwrites as the end.
std::wstring Convert(const std::string& bytes) {
    auto block = fuzz::ExactCopy(bytes.data(), bytes.size() + 1);
    block[bytes.size()] = 0x7F;  // no terminator from the library
    return DevicePathFromBuffer(reinterpret_cast<char*>(block.get()), bytes.size() + 1);
}

void CheckConversion(const std::string& bytes, bool utf8, const std::wstring& text) {
    const std::string path = bytes.substr(0, bytes.find('\0'));
    FUZZ_CHECK(Reencode(text) == path);
    for (const wchar_t c : text) {
        FUZZ_CHECK(IsScalar(c));
        FUZZ_CHECK(!IsEscape(c) || c >= static_cast<wchar_t>(kUndecodableByteEscape + 0x80));
        FUZZ_CHECK(utf8 || c < 0x80 || IsEscape(c));
    }
    // Straight from zero-terminated text in a block of exactly its size.
    const auto block = fuzz::ExactCopy(path.c_str(), path.size() + 1);
    FUZZ_CHECK(MultiByteToWide(reinterpret_cast<const char*>(block.get())) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t control = in.Byte();
    const bool utf8 = (control & 1) == 0;
    std::setlocale(LC_ALL, utf8 ? "C.UTF-8" : "C");

    const std::string rest(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                           size > 0 ? size - 1 : 0);
    const std::size_t split = rest.empty() ? 0 : (control >> 1) % (rest.size() + 1);
    const std::string first = rest.substr(0, split);
    const std::string second = rest.substr(split);

    const std::wstring a = Convert(first);
    const std::wstring b = Convert(second);
    CheckConversion(first, utf8, a);
    CheckConversion(second, utf8, b);

    FUZZ_CHECK(DevicePathsEqual(a, a));
    FUZZ_CHECK(DevicePathsEqual(a, b) == DevicePathsEqual(b, a));
    FUZZ_CHECK(DevicePathsEqual(a, b) == ReferenceEqual(a, b));

    // Flip bit 5 of the characters that the second path's bytes pick: equal exactly when every
    // flipped character was an ASCII letter.
    std::wstring flipped = a;
    bool onlyLetters = true;
    for (std::size_t i = 0; i < flipped.size() && i < second.size(); ++i) {
        if ((second[i] & 1) != 0) {
            onlyLetters = onlyLetters && IsAsciiLetter(flipped[i]);
            flipped[i] ^= 0x20;
        }
    }
    FUZZ_CHECK(DevicePathsEqual(a, flipped) == onlyLetters);
    FUZZ_CHECK(DevicePathsEqual(flipped, a) == onlyLetters);
    return 0;
}
