// Integers read from the text of a field.
#pragma once

#include <string>

/// Reads an integer the way the level field is read: leading white space skipped, an optional
/// sign, then at least one digit; reading stops at the first non-digit. A value beyond the
/// 32-bit range saturates. False when no digit follows the optional sign.
bool AfxReadInteger(const std::wstring& text, int* value);
