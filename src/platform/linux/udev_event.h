// The seam between udev's hidraw events and the device-interface notifications windows and the
// SCPI server receive.
#pragma once

#include <optional>
#include <string>

#include "base/win_types.h"

namespace platform {

/// A device-interface change as windows receive it: the event code and the interface name.
struct DeviceInterfaceChange {
    UINT event;
    std::wstring name;
};

/// Translates one udev event. "add" of a hidraw node gives DBT_DEVICEARRIVAL and "remove" gives
/// DBT_DEVICEREMOVECOMPLETE, named by the device node converted as the HID library converts its
/// device paths, so that a window can match the two. Anything else (other actions, other
/// subsystems, a null or empty device node, a null action or subsystem) gives nothing.
std::optional<DeviceInterfaceChange> TranslateUdevEvent(const char* action, const char* subsystem,
                                                        const char* devnode);

}  // namespace platform
