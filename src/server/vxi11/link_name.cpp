/*
 * Turns the device string of a link into a DeviceChoice: none for an empty string or "inst0", a
 * number for "inst1" and up, otherwise the text itself, in the first member when it has a slash
 * and in the second when not.
 */
#include "server/vxi11/vxi11_protocol.h"

#include <charconv>
#include <string>

namespace vxi11 {

std::optional<DeviceChoice> LinkChoice(std::string_view device) {
    if (device.empty()) {
        return std::nullopt;
    }
    constexpr std::string_view kInst = "inst";
    if (device.size() > kInst.size() && device.substr(0, kInst.size()) == kInst) {
        const std::string_view digits = device.substr(kInst.size());
        std::uint32_t number = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // Digits only, with no leading zero but in "inst0" itself, so that each number has one
        // name.
        if (error == std::errc() && end == digits.data() + digits.size() &&
            (digits.size() == 1 || digits[0] != '0')) {
            if (number == 0) {
                return std::nullopt;
            }
            // Names count from 1, the choice from 0: "inst3" gives 2.
            return DeviceChoice{std::nullopt, std::nullopt, number - 1};
        }
    }
    if (device.find('/') != std::string_view::npos) {
        return DeviceChoice{std::string(device), std::nullopt, std::nullopt};
    }
    // "inst", "inst03" and a number beyond 32 bits also end here, as text.
    return DeviceChoice{std::nullopt, std::string(device), std::nullopt};
}

}  // namespace vxi11
