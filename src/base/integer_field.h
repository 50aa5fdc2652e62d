// The integer reading of edit fields, free of any window: the dialog's data exchange and the
// command-line tool read integers by the same rule.
#pragma once

#include <cstddef>
#include <string>

#include "base/integer_text.h"

/// An integer field is fetched into 64 characters, the terminating zero included, so at most
/// this many characters of it are read.
inline constexpr std::size_t kIntegerFieldLength = 63;

/// AfxReadInteger over the first kIntegerFieldLength characters of `text`, as an integer field
/// holding that text is read.
bool AfxReadIntegerField(const std::wstring& text, int* value);
