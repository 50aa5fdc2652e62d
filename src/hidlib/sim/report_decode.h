// The attenuator's side of its three output reports: what a received report sets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace hidsim {

/// The report ids as the attenuator reads them from byte 0.
inline constexpr std::uint8_t kStepPatternReport = 1;
inline constexpr std::uint8_t kSwitchingReport = 2;
inline constexpr std::uint8_t kLevelReport = 3;

using StepPattern = std::array<std::uint8_t, 8>;

/// The level of a level report (bytes 1-2, high byte first); empty for any other report.
std::optional<std::uint16_t> DecodeLevel(std::span<const std::uint8_t> report);

/// Bytes 1-8 of a step pattern report; empty for any other report.
std::optional<StepPattern> DecodeStepPattern(std::span<const std::uint8_t> report);

/// N for a pattern of N bytes 0x00 followed by 0xFF to the end (0 to 8); empty otherwise.
std::optional<int> StepCountOf(const StepPattern& pattern);

/// Byte 1 of a switching report; empty for any other report.
std::optional<std::uint8_t> DecodeSwitching(std::span<const std::uint8_t> report);

}  // namespace hidsim
