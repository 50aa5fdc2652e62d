// The version HidDevice_GetHidLibraryVersion answers.
#pragma once

#include <cstdint>

#include "device/hid_device.h"

namespace hidlib {

/// The version of our HID library, the same in each of its builds (not hidapi's or Windows').
inline constexpr std::uint8_t kHidLibraryVersionMajor = 1;
inline constexpr std::uint8_t kHidLibraryVersionMinor = 0;

/// Writes `major`, `minor` and `release` into the caller's variables. A failure, writing
/// nothing, when any of the pointers is null.
HidStatus AnswerVersion(std::uint8_t major, std::uint8_t minor, BOOL release,
                        std::uint8_t* majorOut, std::uint8_t* minorOut, BOOL* releaseOut);

/// This library's version, the release flag non-zero in builds with NDEBUG defined (CMake's
/// Release, RelWithDebInfo and MinSizeRel).
HidStatus AnswerLibraryVersion(std::uint8_t* major, std::uint8_t* minor, BOOL* release);

}  // namespace hidlib
