/*
 * Builds the text form of a report in two steps, HexBytes for the bytes and ReportLine for the
 * path before them; an empty report leaves the path and a trailing space.
 */
#include "hidlib/sim/report_text.h"

namespace hidsim {

std::string HexBytes(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (const std::uint8_t byte : bytes) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::string ReportLine(const std::string& path, std::span<const std::uint8_t> bytes) {
    return path + ' ' + HexBytes(bytes);
}

}  // namespace hidsim
