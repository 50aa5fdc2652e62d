// Making a window the active one, as the operator's click would, for tests that type into it.
#pragma once

#include <functional>

#include "base/win_types.h"

/// Activates the top-level window `hwnd` and waits until the platform reports it active. True
/// once it is (also for a handle the platform shows no window for); false on time-out.
bool ActivateAndWait(HWND hwnd);

/// Delivers the platform's messages (posted ones, timers, repaints) until `done` holds, for at
/// most `timeoutMs`; false when it did not come to hold in that time.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);
