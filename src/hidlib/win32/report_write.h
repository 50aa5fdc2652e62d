// One output report written the way the library promises: whole, bounded in time, and never
// left running on the caller's buffer.
#pragma once

#include <cstdint>

#include "hidlib/win32/hid_platform.h"

namespace hidwin {

/// Writes `length` bytes of `data` to `file` as one overlapped write and waits at most
/// `timeoutMs` for it; a write still running then is cancelled and waited for. True only when
/// all `length` bytes went out.
bool WriteWholeReport(HidPlatform& platform, PlatformFile file, const std::uint8_t* data,
                      std::uint32_t length, std::uint32_t timeoutMs);

}  // namespace hidwin
