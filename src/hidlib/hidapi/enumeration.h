// One hidapi enumeration, turned into snapshot entries.
#pragma once

#include <cstdint>
#include <vector>

#include "hidlib/hidapi/device_snapshot.h"

/// The attached HID interfaces whose ids are exactly `vid` and `pid` (hidapi would take 0 as
/// "any"; the library's callers mean the ids they pass). Empty when hidapi cannot start.
std::vector<SnapshotEntry> EnumerateDevices(std::uint16_t vid, std::uint16_t pid);
