/*
 * Fills the template in one pass over its own characters, so a %1 inside an inserted text stays as
 * it is.
 */
#include "base/format_string.h"

std::wstring AfxFormatString2(const std::wstring& format, const std::wstring& first,
                              const std::wstring& second) {
    std::wstring out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() &&
            (format[i + 1] == L'1' || format[i + 1] == L'2')) {
            out += format[i + 1] == L'1' ? first : second;
            // Steps over the digit; a lone % or a %3 is copied unchanged.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
