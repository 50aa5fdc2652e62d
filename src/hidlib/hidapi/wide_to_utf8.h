// hidapi hands out device strings as wide strings; the library's interface speaks UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// UTF-8 of a wide string whose units are Unicode code points (wchar_t is 32 bits on the
/// platforms hidapi's hidraw backend runs on). A unit that is no scalar value (a surrogate, or
/// above U+10FFFF) becomes U+FFFD, so a bad string still lists.
std::string WideToUtf8(std::wstring_view text);

/// The same for a string hidapi may not have: null gives no string.
std::optional<std::string> WideToUtf8(const wchar_t* text);
