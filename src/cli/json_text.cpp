/*
 * Writes JSON to a stream from strings that may hold any bytes, valid UTF-8 or not. WriteJson
 * walks the value recursively and sends every key and string through WriteJsonString, which
 * decodes one character at a time and escapes what cannot be decoded.
 */
#include "cli/json_text.h"

#include <cstdio>

#include "base/text.h"

namespace {

// Length and value of the UTF-8 character starting at `at`; 0 when it is malformed (overlong
// forms, encoded surrogates and values beyond U+10FFFF included).
std::size_t DecodeUtf8(const std::string& bytes, std::size_t at, char32_t* code) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        *code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // `minimum` is the smallest value that needs this many bytes. C3 A9 decodes to E9 and
        // passes, while C0 80 decodes to 0, lies below 80 and is refused as overlong.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        // What is left are bytes that cannot start a character: continuation bytes from 80 to BF,
        // and F8 and above.
        return 0;
    }
    // The text ends in the middle of a character; checking here keeps the loop below from reading
    // past the end.
    if (at + length > bytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || !IsPlainDecodedCharacter(value)) {
        return 0;
    }
    *code = value;
    return length;
}

void WriteEscape(std::ostream& out, unsigned code) {
    // Room for the backslash, the u, four hex digits and the terminating zero, so `code` must not
    // exceed FFFF.
    char escape[7];
    std::snprintf(escape, sizeof escape, "\\u%04X", code);
    out << escape;
}

}  // namespace

void WriteJsonString(std::ostream& out, const std::string& bytes) {
    out << '"';
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(bytes, at, &code);
        if (length == 0) {
            WriteEscape(out, kUndecodableByteEscape + static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        switch (code) {
            case U'"':
                out << "\\\"";
                break;
            case U'\\':
                out << "\\\\";
                break;
            case U'\n':
                out << "\\n";
                break;
            case U'\r':
                out << "\\r";
                break;
            case U'\t':
                out << "\\t";
                break;
            default:
                if (code < 0x20) {
                    WriteEscape(out, code);
                } else {
                    // The original bytes are copied as they are, since decoding has already shown
                    // them to be valid.
                    out.write(bytes.data() + at, static_cast<std::streamsize>(length));
                }
        }
        at += length;
    }
    out << '"';
}

void WriteJson(std::ostream& out, const nlohmann::ordered_json& value) {
    if (value.is_string()) {
        WriteJsonString(out, value.get_ref<const std::string&>());
    } else if (value.is_object()) {
        out << '{';
        const char* separator = "";
        for (const auto& [key, member] : value.items()) {
            out << separator;
            WriteJsonString(out, key);
            out << ": ";
            WriteJson(out, member);
            separator = ", ";
        }
        out << '}';
    } else if (value.is_array()) {
        out << '[';
        const char* separator = "";
        for (const auto& element : value) {
            out << separator;
            WriteJson(out, element);
            separator = ", ";
        }
        out << ']';
    } else {
        // Only numbers, booleans and null get here. Strings must not, because the library's dump
        // throws by default on invalid UTF-8.
        out << value.dump();
    }
}

// An empty string stays an empty string; null stands only for a missing one.
nlohmann::ordered_json JsonTextOrNull(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
