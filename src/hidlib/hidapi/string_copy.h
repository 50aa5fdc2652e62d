// Copying the library's strings into the caller's buffers.
#pragma once

#include <cstdint>
#include <string_view>

/// Copies `text` and a terminating zero into `buffer` of `length` bytes. False, with the buffer
/// left as it was, for a null buffer or a text that does not fit with its terminator: a cut
/// device path could name another device, so no string is ever truncated.
bool CopyTerminated(std::string_view text, char* buffer, std::uint32_t length);
