// The output report length of a HID device, read from its report descriptor the way the
// Windows HID stack counts it, so that the system sizes its writes the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class DescriptorError {
    kNone,
    kTruncatedItem,   ///< an item's data (or a long item's header) runs past the end
    kPopWithoutPush,  ///< a Pop with no Push left to restore
    kBadReportId,     ///< a Report ID of 0 or wider than one byte
    kReportTooLong,   ///< a report longer than a 16-bit length can give, its id byte included
};

struct OutputReportLength {
    DescriptorError error = DescriptorError::kNone;
    /// Bytes of the longest output report, report id byte included; 0 when the descriptor has no
    /// output report. Meaningful only without error.
    std::size_t bytes = 0;
};

/// Largest output report over all report ids: the Report Size x Report Count bits of every
/// Output main item of a report id, summed, rounded up to whole bytes, plus one byte for the
/// report id. Windows counts that byte also for devices without report ids, and so does this.
/// Items before the first Report ID belong to one report of their own. An Output item of zero
/// bits adds no report. Nothing past the end of `descriptor` is read.
OutputReportLength ParseOutputReportLength(std::span<const std::uint8_t> descriptor);
