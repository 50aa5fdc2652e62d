// How every program opens an attenuator: nothing reads the device, so its input buffers and
// the get-report time-out stay at their least, and a write waits up to a second.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kInputBufferCount = 512;
inline constexpr std::uint32_t kGetReportTimeoutMs = 0;
inline constexpr std::uint32_t kSetReportTimeoutMs = 1000;
