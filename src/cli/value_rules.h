// The values the write commands take, read by the panel's rule for its level field, with the
// panel's messages.
#pragma once

#include <optional>
#include <string>

/// The integer in `text` when it reads as one (the level field's rule: leading white space, an
/// optional sign, digits up to the first non-digit, at most 63 characters read, saturating)
/// and lies within `minimum` to `maximum`. Otherwise empty, and `message` is the framework's
/// "Enter an integer." or its range message with the two bounds.
std::optional<int> ReadBoundedInteger(const std::string& text, int minimum, int maximum,
                                      std::string* message);
