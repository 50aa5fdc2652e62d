/*
 * Formats the optional fields of a device's state for display; each function tests its field
 * before reading it, so an empty one yields kNothingReceived.
 */
#include "bench/state_text.h"

#include <array>
#include <cstdint>

#include "hidlib/sim/report_text.h"

std::string LevelText(const hidsim::DeviceState& state) {
    if (!state.lastLevel) {
        return kNothingReceived;
    }
    return std::to_string(*state.lastLevel) + " dB";
}

std::string StepPatternText(const hidsim::DeviceState& state) {
    if (!state.lastStepPattern) {
        return kNothingReceived;
    }
    std::string text = hidsim::HexBytes(*state.lastStepPattern);
    // Without a count the bytes stand alone; 1 adds " (1 step)", 3 adds " (3 steps)".
    if (state.lastStepCount) {
        const int count = *state.lastStepCount;
        text += " (" + std::to_string(count) + (count == 1 ? " step)" : " steps)");
    }
    return text;
}

std::string SwitchingText(const hidsim::DeviceState& state) {
    if (!state.lastSwitching) {
        return kNothingReceived;
    }
    switch (*state.lastSwitching) {
        case 0x00:
            return "off";
        case 0x01:
            return "on";
        default: {
            // The lone byte goes into a one-element array so that HexBytes formats it as it does a
            // pattern.
            const std::array<std::uint8_t, 1> byte{*state.lastSwitching};
            return hidsim::HexBytes(byte);
        }
    }
}
