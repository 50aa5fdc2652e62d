// Text that goes to a terminal or a script: the device's bytes kept, its control bytes made
// visible, so that a device string can neither break a line apart nor steer the terminal.
#pragma once

#include <string>

/// `bytes` with every control byte (below 0x20, and 0x7F) written as \xNN; nothing else changes.
std::string DisplayText(const std::string& bytes);

/// Wide text back to the 8-bit text it was converted from: an undecodable-byte escape becomes
/// its byte again and every other character the current locale's multibyte form ('?' where the
/// locale has none).
std::string NarrowFromWide(const std::wstring& text);
