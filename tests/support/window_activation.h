// Making a window the active one, as the operator's click would, for tests that type into it.
#pragma once

#include "base/win_types.h"

/// Activates the top-level window `hwnd` and waits until the platform reports it active. True
/// once it is (also for a handle the platform shows no window for); false on time-out.
bool ActivateAndWait(HWND hwnd);
