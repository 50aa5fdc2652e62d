// Device paths as the window handles them: wide text, compared with only A to Z folded.
#pragma once

#include <string>

#include "base/win_types.h"

/// Equal when of the same length and equal character by character after A-Z are mapped to
/// a-z in both. No other character is folded: the platform's paths differ from the
/// notifications' names only in the case of ASCII letters.
bool DevicePathsEqual(const std::wstring& a, const std::wstring& b);

/// The key of a path for ordered containers: the path with A-Z folded, so that two paths give
/// the same key exactly when DevicePathsEqual finds them equal.
std::wstring DevicePathKey(const std::wstring& path);

/// The device-interface name of a device-change record, read only as far as the record's
/// header says it reaches. False for a record that is not a device-interface record, is shorter
/// than one, or whose name has no terminator inside it.
bool ReadDeviceInterfaceName(const DEV_BROADCAST_HDR* record, std::wstring* name);

/// The path in a library string buffer of `length` bytes, as wide text. The buffer's last
/// byte is taken as the end even if the library left no terminator.
std::wstring DevicePathFromBuffer(char* buffer, std::size_t length);

/// "Failed to connect to %s." with the path put in place of %s, as data.
std::wstring ConnectFailedMessage(const std::wstring& path);
