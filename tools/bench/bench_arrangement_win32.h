// dravix-sim's two windows on the Win32 realisation, side by side as on Linux: the bench dialog
// opens before the panel, and both centre themselves, the panel over the bench.
#pragma once

#include "base/win_types.h"

/// Moves `panel` and `bench` side by side, the pair centred on the panel's work area.
void PlaceBenchBesidePanel(HWND bench, HWND panel);

/// Once the application's main window is shown (the panel opens in its own modal loop, which
/// offers no hook), places `bench` beside it; looks from whichever message loop runs.
void PlaceBenchBesideThePanelOnceShown(HWND bench);
