// The level field's integer reader against the C library's wcstoll over the first 63
// characters (what the field's buffer of 64 holds), clamped to 32 bits.
//
// The input becomes the field's text: bytes below 0xF0 are characters of their own value, and a
// byte from 0xF0 up takes the next three bytes as any character, so that digits, signs and white
// space come often and every other character, zero included, can occur.
#include <cerrno>
#include <climits>
#include <clocale>
#include <cwchar>
#include <string>

#include "base/integer_field.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kFieldCharacters = 63;

std::wstring FieldText(fuzz::Reader& in) {
    std::wstring text;
    while (!in.empty()) {
        const std::uint8_t b = in.Byte();
        text.push_back(b < 0xF0 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(in.Bytes(3)));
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
    const bool read = AfxReadIntegerField(text, &value);

    const std::wstring field = text.substr(0, kFieldCharacters);
    wchar_t* end = nullptr;
    errno = 0;
    const long long reference = std::wcstoll(field.c_str(), &end, 10);
    const bool referenceRead = end != field.c_str();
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
