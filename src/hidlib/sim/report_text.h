// Reports as text, for the bench window's log and the demo's line per report on stdout.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace hidsim {

/// Two upper-case hex digits per byte, separated by single spaces: "03 00 0C".
std::string HexBytes(std::span<const std::uint8_t> bytes);

/// "<path> <hex bytes>", the path byte for byte as the library hands it out.
std::string ReportLine(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace hidsim
