// One window for the device-notification fuzz target, in place of the platform's windows.
#pragma once

#include <functional>

#include "base/win_types.h"

namespace fuzz {

/// The only window IsWindow knows.
inline const HWND kWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));

/// Called with every message sent to kWindow.
extern std::function<void(UINT, WPARAM, LPARAM)> g_windowReceives;

}  // namespace fuzz
