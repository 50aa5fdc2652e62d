// Text as it goes out in responses: string response data and the fields of *IDN?.
#pragma once

#include <string>
#include <string_view>

namespace scpi {

/// String response data: the text in double quotes with every quote doubled. Control bytes
/// (below 0x20, and 0x7F) become '?', so that no byte of device-provided text can end the
/// response line early.
std::string QuotedString(std::string_view text);

/// A field of the *IDN? response, which is unquoted: commas, semicolons, quotes and control
/// bytes become spaces so that the response keeps its four fields.
std::string IdentificationField(std::string_view text);

/// A time response: whole milliseconds as seconds with six decimals (0.100000).
std::string MillisecondsAsSeconds(int milliseconds);

}  // namespace scpi
