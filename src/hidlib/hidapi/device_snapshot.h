// The hidapi library's enumeration snapshot: for each device a count found, its ids and strings.
#pragma once

#include <cstdint>

#include "hidlib/common/device_strings.h"
#include "hidlib/common/enumeration_snapshot.h"

struct SnapshotEntry {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    hidlib::DeviceStrings strings;  ///< the path always: the hidraw devnode, e.g. /dev/hidraw3
};

using DeviceSnapshot = hidlib::EnumerationSnapshot<SnapshotEntry>;
