// The values the output reports carry. Plain constants without the device types, so that code
// built against a network library's system headers can check them too.
#pragma once

/// The attenuation levels the device takes, in dB.
inline constexpr int kMinLevel = 0;
inline constexpr int kMaxLevel = 30;

/// The step counts of the step pattern: report 1 carries one byte per step.
inline constexpr int kMinStepCount = 1;
inline constexpr int kMaxStepCount = 8;
