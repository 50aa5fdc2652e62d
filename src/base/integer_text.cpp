/*
 * Reads an integer in one pass: white space, sign, then digits gathered into a clamped 64-bit
 * magnitude that gets its sign at the end.
 */
#include "base/integer_text.h"

#include <climits>
#include <cwctype>

bool AfxReadInteger(const std::wstring& text, int* value) {
    std::size_t i = 0;
    while (i < text.size() && std::iswspace(static_cast<wint_t>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    if (i >= text.size() || text[i] < L'0' || text[i] > L'9') {
        // *value is left untouched here, so a caller must check the result before using it.
        return false;
    }
    // Accumulate the magnitude with a ceiling just past the 32-bit range, so any longer digit
    // string saturates instead of overflowing.
    const long long ceiling = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Cannot overflow: the magnitude is at most 2147483648 before this step, and ten times
        // that fits easily in a long long.
        magnitude = magnitude * 10 + (text[i] - L'0');
        if (magnitude > ceiling) {
            magnitude = ceiling;
        }
    }
    // The ceiling 2147483648 is exactly the magnitude of INT_MIN, so -2147483648 is read exactly
    // and -9999999999 saturates to the same value.
    if (negative) {
        *value = magnitude >= ceiling ? INT_MIN : static_cast<int>(-magnitude);
    } else {
        *value = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    }
    return true;
}
