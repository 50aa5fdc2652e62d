// The three output reports of the attenuator protocol, told apart by the report id in byte 0.
#pragma once

#include "device/hid_device.h"

inline constexpr std::uint8_t kStepPatternReportId = 1;
inline constexpr std::uint8_t kSwitchingReportId = 2;
inline constexpr std::uint8_t kLevelReportId = 3;

/// Report 1: byte 1 + i is 0x00 for i below `stepCount` and 0xFF otherwise (i = 0 to 7).
bool WriteStepPattern(DeviceHandle device, int stepCount);

/// Report 2: byte 1 is 0x01 for on, 0x00 for off.
bool WriteSwitching(DeviceHandle device, bool switchingOn);

/// Report 3: the level in dB as an unsigned 16-bit number, high byte first.
bool WriteLevel(DeviceHandle device, std::int32_t level);
