#include "device/output_reports.h"

#include <cstddef>
#include <new>
#include <vector>

namespace {

// One report write: the length is asked for afresh, the buffer is fresh and zero-filled (no
// heap contents reach the device), and a device whose report is too short for the payload gets
// nothing rather than a truncated command.
bool WriteReport(DeviceHandle device, std::uint8_t reportId, const std::uint8_t* payload,
                 std::size_t payloadLength) {
    const std::uint16_t length = HidDevice_GetOutputReportBufferLength(device);
    if (length < 1 + payloadLength) {
        return false;
    }
    std::vector<std::uint8_t> buffer;
    try {
        buffer.assign(length, 0x00);
    } catch (const std::bad_alloc&) {
        return false;  // no buffer, no write
    }
    buffer[0] = reportId;
    for (std::size_t i = 0; i < payloadLength; ++i) {
        buffer[1 + i] = payload[i];
    }
    return HidDevice_SetOutputReport_Interrupt(device, buffer.data(), length) == kHidSuccess;
}

}  // namespace

bool WriteStepPattern(DeviceHandle device, int stepCount) {
    std::uint8_t pattern[8];
    for (int i = 0; i < 8; ++i) {
        pattern[i] = i < stepCount ? 0x00 : 0xFF;
    }
    return WriteReport(device, kStepPatternReportId, pattern, sizeof pattern);
}

bool WriteSwitching(DeviceHandle device, bool switchingOn) {
    const std::uint8_t payload[1] = {static_cast<std::uint8_t>(switchingOn ? 0x01 : 0x00)};
    return WriteReport(device, kSwitchingReportId, payload, sizeof payload);
}

bool WriteLevel(DeviceHandle device, std::int32_t level) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>((level >> 8) & 0xFF),
                                     static_cast<std::uint8_t>(level & 0xFF)};
    return WriteReport(device, kLevelReportId, payload, sizeof payload);
}
