/*
 * Builds response text; the two string functions replace control bytes one for one and share the
 * test for them.
 */
#include "scpi/scpi_text.h"

#include <cstdio>

namespace scpi {

namespace {

bool IsControl(char c) {
    // Where plain char is signed, a UTF-8 byte such as 0xC3 would be negative without the cast and
    // pass for a control byte.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string QuotedString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') {
            quoted += "\"\"";
        } else {
            quoted += IsControl(c) ? '?' : c;
        }
    }
    quoted += '"';
    return quoted;
}

std::string IdentificationField(std::string_view text) {
    std::string field;
    for (const char c : text) {
        field += (c == ',' || c == ';' || c == '"' || IsControl(c)) ? ' ' : c;
    }
    return field;
}

std::string MillisecondsAsSeconds(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", milliseconds / 1000.0);
    return text;
}

}  // namespace scpi
