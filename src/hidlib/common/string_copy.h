// Copying the library's strings into the caller's buffers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/hid_device.h"

namespace hidlib {

/// Copies `text` and a terminating zero into `buffer` of `length` bytes. False, with the buffer
/// left as it was, for a null buffer or a text that does not fit with its terminator: a cut
/// device path could name another device, so no string is ever truncated.
bool CopyTerminated(std::string_view text, char* buffer, std::uint32_t length);

/// CopyTerminated's status; a failure also for a null `text`, a string there is none of.
HidStatus CopyString(const std::string* text, char* buffer, std::uint32_t length);

}  // namespace hidlib
