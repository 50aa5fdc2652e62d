/*
 * Derives both corners by arithmetic from the rectangles, settling the pair's left edge first.
 */
#include "bench/side_by_side.h"

#include <algorithm>

SideBySide PlaceSideBySide(const RECT& panel, const RECT& bench, const RECT& area, int gap) {
    const int panelWidth = panel.right - panel.left;
    const int panelHeight = panel.bottom - panel.top;
    const int benchWidth = bench.right - bench.left;
    const int benchHeight = bench.bottom - bench.top;
    const int left =
        area.left + std::max(0, (area.right - area.left - panelWidth - gap - benchWidth) / 2);
    SideBySide places{};
    places.panel.x = left;
    // The upper bound never drops below area.top, as std::clamp needs low <= high.
    places.panel.y = std::clamp(panel.top, area.top, std::max(area.top, area.bottom - panelHeight));
    // With area 0 to 1000, widths 600 and 500 and gap 8, min(608, 500) gives 500.
    places.bench.x =
        std::max(area.left, std::min(left + panelWidth + gap, area.right - benchWidth));
    places.bench.y = area.top + std::max(0, (area.bottom - area.top - benchHeight) / 2);
    return places;
}
