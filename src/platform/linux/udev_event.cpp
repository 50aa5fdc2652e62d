#include "platform/linux/udev_event.h"

#include <cstring>

#include "base/text.h"

namespace platform {

namespace {

bool Equals(const char* text, const char* expected) {
    return text != nullptr && std::strcmp(text, expected) == 0;
}

}  // namespace

std::optional<DeviceInterfaceChange> TranslateUdevEvent(const char* action, const char* subsystem,
                                                        const char* devnode) {
    if (!Equals(subsystem, "hidraw") || devnode == nullptr || devnode[0] == '\0') {
        return std::nullopt;
    }
    // Only add and remove make a node appear or disappear; "change", and the "bind"/"unbind" that
    // udev sends for devices with drivers, leave the set of openable nodes as it was.
    UINT event = 0;
    if (Equals(action, "add")) {
        event = DBT_DEVICEARRIVAL;
    } else if (Equals(action, "remove")) {
        event = DBT_DEVICEREMOVECOMPLETE;
    } else {
        return std::nullopt;
    }
    return DeviceInterfaceChange{event, MultiByteToWide(devnode)};
}

}  // namespace platform
