/*
 * Runs one report through start, bounded wait, cancel if still pending, and release, and reduces
 * the outcome to a bool.
 */
#include "hidlib/win32/report_write.h"

namespace hidwin {

bool WriteWholeReport(HidPlatform& platform, PlatformFile file, const std::uint8_t* data,
                      std::uint32_t length, std::uint32_t timeoutMs) {
    const PlatformWrite write = platform.StartWrite(file, data, length);
    if (write == nullptr) {
        return false;
    }
    WriteProgress progress = platform.WaitForWrite(write, timeoutMs);
    if (progress.state == WriteState::kPending) {
        progress = platform.CancelWrite(write);
    }
    // By now the write has ended on either path, as ReleaseWrite demands.
    platform.ReleaseWrite(write);
    // A short write is a failure: 8 bytes out of 9 give false.
    return progress.state == WriteState::kCompleted && progress.bytesWritten == length;
}

}  // namespace hidwin
