// The three output reports of the attenuator protocol, told apart by the report id in byte 0,
// and the values they carry.
#pragma once

#include <cstdint>
#include <vector>

#include "device/hid_device.h"
#include "device/value_ranges.h"

inline constexpr std::uint8_t kStepPatternReportId = 1;
inline constexpr std::uint8_t kSwitchingReportId = 2;
inline constexpr std::uint8_t kLevelReportId = 3;

/// A report as it goes to the device: its id and the bytes after it. The device's output
/// report is longer; the rest of it is zeros.
struct OutputReport {
    std::uint8_t id = 0;
    std::vector<std::uint8_t> payload;
};

/// Report 1: byte 1 + i is 0x00 for i below `stepCount` and 0xFF otherwise (i = 0 to 7).
OutputReport MakeStepPatternReport(int stepCount);

/// Report 2: byte 1 is 0x01 for on, 0x00 for off.
OutputReport MakeSwitchingReport(bool switchingOn);

/// Report 3: the level in dB as an unsigned 16-bit number, high byte first.
OutputReport MakeLevelReport(std::int32_t level);

/// One write of `report` through the interrupt output-report operation. The length is asked
/// for afresh and the buffer is fresh and zero-filled; a device whose report is too short for
/// the payload gets nothing rather than a truncated command.
bool WriteOutputReport(DeviceHandle device, const OutputReport& report);

bool WriteStepPattern(DeviceHandle device, int stepCount);
bool WriteSwitching(DeviceHandle device, bool switchingOn);
bool WriteLevel(DeviceHandle device, std::int32_t level);
