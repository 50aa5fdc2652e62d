// What the session's subsystems share of their answers' text.
#pragma once

#include <string>
#include <vector>

namespace scpi::session_text {

inline constexpr const char* kNothingChosen =
    "no attenuator chosen since DEVice:SELect failed; choose one with DEVice:SELect \"<path>\"";

// STATus:OPERation's sweeping bit, as SCPI numbers the operation status register.
inline constexpr int kSweepingBit = 8;

inline std::string Joined(const std::vector<std::string>& pieces, const char* separator) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (!text.empty()) {
            text += separator;
        }
        text += piece;
    }
    return text;
}

}  // namespace scpi::session_text
