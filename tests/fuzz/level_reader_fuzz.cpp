// The level field's integer reader against the C library's wcstoll, clamped to 32 bits.
//
// The input becomes the field's text: bytes below 0xF0 are characters of their own value, and a
// byte from 0xF0 up takes the next three bytes as any character, so that digits, signs and white
// space come often and every other character can occur. The reader sees what the field hands
// it: the text up to its first zero character, cut after 63 characters, as the field's buffer
// of 64 holds.
#include <cerrno>
#include <climits>
#include <clocale>
#include <cwchar>
#include <string>

#include "framework/integer_text.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kFieldCharacters = 63;

std::wstring FieldText(fuzz::Reader& in) {
    std::wstring text;
    while (!in.empty() && text.size() < kFieldCharacters) {
        const std::uint8_t b = in.Byte();
        const wchar_t c = b < 0xF0 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(in.Bytes(3));
        if (c == L'\0') {
            break;
        }
        text.push_back(c);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The program reads its fields under the user's locale; white space is the locale's.
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::wstring text = FieldText(in);

    int value = 12345;
    const bool read = AfxReadInteger(text, &value);

    wchar_t* end = nullptr;
    errno = 0;
    const long long reference = std::wcstoll(text.c_str(), &end, 10);
    const bool referenceRead = end != text.c_str();
    FUZZ_CHECK(read == referenceRead);
    if (read) {
        const long long clamped = reference < INT_MIN   ? INT_MIN
                                  : reference > INT_MAX ? INT_MAX
                                                        : reference;
        FUZZ_CHECK(value == clamped);
    } else {
        FUZZ_CHECK(value == 12345);  // a failed read leaves the value alone
    }
    return 0;
}
