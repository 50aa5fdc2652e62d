/*
 * Builds the attenuator's output reports and sends them. Each Make function returns a report id
 * with its payload, and WriteOutputReport lays both out in a buffer of the length the device asks
 * for. The Write helpers join the two steps.
 */
#include "device/output_reports.h"

#include <cstddef>
#include <new>

OutputReport MakeStepPatternReport(int stepCount) {
    OutputReport report{kStepPatternReportId, {}};
    for (int i = 0; i < kMaxStepCount; ++i) {
        // A stepCount of 3 gives three 0x00 bytes, then 0xFF up to kMaxStepCount.
        report.payload.push_back(i < stepCount ? 0x00 : 0xFF);
    }
    return report;
}

OutputReport MakeSwitchingReport(bool switchingOn) {
    return {kSwitchingReportId, {static_cast<std::uint8_t>(switchingOn ? 0x01 : 0x00)}};
}

OutputReport MakeLevelReport(std::int32_t level) {
    // High byte first: 300 is 0x012C and goes out as 0x01, 0x2C. Bits above the low 16 are
    // dropped.
    return {
        kLevelReportId,
        {static_cast<std::uint8_t>((level >> 8) & 0xFF), static_cast<std::uint8_t>(level & 0xFF)}};
}

bool WriteOutputReport(DeviceHandle device, const OutputReport& report) {
    const std::uint16_t length = HidDevice_GetOutputReportBufferLength(device);
    // The 1 is the id byte. A length of 0, as from a null handle, also ends here.
    if (length < 1 + report.payload.size()) {
        return false;
    }
    std::vector<std::uint8_t> buffer;
    try {
        // Zeros fill whatever the payload leaves over, since the full length is sent.
        buffer.assign(length, 0x00);
    } catch (const std::bad_alloc&) {
        return false;  // no buffer, no write
    }
    buffer[0] = report.id;
    for (std::size_t i = 0; i < report.payload.size(); ++i) {
        buffer[1 + i] = report.payload[i];
    }
    return HidDevice_SetOutputReport_Interrupt(device, buffer.data(), length) == kHidSuccess;
}

bool WriteStepPattern(DeviceHandle device, int stepCount) {
    return WriteOutputReport(device, MakeStepPatternReport(stepCount));
}

bool WriteSwitching(DeviceHandle device, bool switchingOn) {
    return WriteOutputReport(device, MakeSwitchingReport(switchingOn));
}

bool WriteLevel(DeviceHandle device, std::int32_t level) {
    return WriteOutputReport(device, MakeLevelReport(level));
}
