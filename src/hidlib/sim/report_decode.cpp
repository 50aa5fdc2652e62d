/*
 * Reads output reports as pure functions without state. Each decoder checks size and id before it
 * touches the payload, so an empty or short report yields an empty optional, and extra trailing
 * bytes are ignored.
 */
#include "hidlib/sim/report_decode.h"

#include <cstddef>

namespace hidsim {

std::optional<std::uint16_t> DecodeLevel(std::span<const std::uint8_t> report) {
    if (report.size() < 3 || report[0] != kLevelReport) {
        return std::nullopt;
    }
    // 03 01 02 gives 0x0102, which is 258.
    return static_cast<std::uint16_t>((report[1] << 8) | report[2]);
}

std::optional<StepPattern> DecodeStepPattern(std::span<const std::uint8_t> report) {
    StepPattern pattern;
    if (report.size() < 1 + pattern.size() || report[0] != kStepPatternReport) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = report[1 + i];
    }
    return pattern;
}

std::optional<int> StepCountOf(const StepPattern& pattern) {
    std::size_t zeros = 0;
    while (zeros < pattern.size() && pattern[zeros] == 0x00) {
        ++zeros;
    }
    // Two 0x00 then six 0xFF gives 2; a 0x00 after the first 0xFF gives empty. All 0x00 skips this
    // loop and gives 8.
    for (std::size_t i = zeros; i < pattern.size(); ++i) {
        if (pattern[i] != 0xFF) {
            return std::nullopt;
        }
    }
    return static_cast<int>(zeros);
}

std::optional<std::uint8_t> DecodeSwitching(std::span<const std::uint8_t> report) {
    if (report.size() < 2 || report[0] != kSwitchingReport) {
        return std::nullopt;
    }
    return report[1];
}

}  // namespace hidsim
