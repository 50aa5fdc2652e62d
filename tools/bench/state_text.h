// What a virtual attenuator last received, as the bench window shows it.
#pragma once

#include <string>

#include "hidlib/sim/bench.h"

/// Shown for a report the device has not received yet.
inline constexpr const char* kNothingReceived = "\u2014";

/// "12 dB".
std::string LevelText(const hidsim::DeviceState& state);

/// "00 00 00 FF FF FF FF FF (3 steps)", the step count only for a pattern that encodes one.
std::string StepPatternText(const hidsim::DeviceState& state);

/// "on" (0x01), "off" (0x00), or the byte in hex for anything else.
std::string SwitchingText(const hidsim::DeviceState& state);
