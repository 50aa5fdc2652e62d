// Where the demo's two windows go: the panel and the bench window side by side, the pair
// centred on the work area, as the Qt demo places them. The panel centres itself on the
// screen, just where the bench window would sit, so the demo moves the pair apart once the
// panel is up. Plain rectangles, so that any realisation's frames fit.
#pragma once

#include "base/win_types.h"

struct SideBySide {
    POINT panel;  ///< the panel frame's new top-left corner
    POINT bench;  ///< the bench frame's
};

/// Where `panel` and `bench` (their frames, in screen coordinates) go in `area`, `gap` pixels
/// apart: the pair centred across, the panel at its height (kept on the screen), the bench
/// centred down. A pair wider than the area starts at its left edge, and the bench keeps to the
/// screen's right edge, over the panel's right part if it must.
SideBySide PlaceSideBySide(const RECT& panel, const RECT& bench, const RECT& area, int gap);
