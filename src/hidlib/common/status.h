// The status every call of the HID libraries answers.
#pragma once

#include "device/hid_device.h"

namespace hidlib {

/// What a failing call answers; callers tell only success from failure.
inline constexpr HidStatus kHidFailure = 1;

inline HidStatus StatusOf(bool ok) {
    return ok ? kHidSuccess : kHidFailure;
}

}  // namespace hidlib
