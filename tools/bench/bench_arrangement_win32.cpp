/*
 * Polls on a delay until the main window is up, then moves it and the bench next to each other. A
 * look either gives up, places the pair and ends, or books its successor with one look fewer.
 */
#include "bench/bench_arrangement_win32.h"

#include "bench/side_by_side.h"
#include "framework/current_app.h"
#include "framework/platform.h"
#include "framework/win32/win32_window.h"
#include "framework/wnd.h"

namespace {

constexpr int kGap = 8;
// The panel shows within a few loop turns of the bench; the look stops after a minute.
constexpr unsigned kLookEveryMs = 20;
constexpr int kLooks = 3000;

RECT Plain(const w32::Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

void LookForThePanel(HWND bench, int looksLeft) {
    // The bench may have been closed since this look was booked, so its handle is tested again.
    if (!::IsWindow(bench) || looksLeft == 0) {
        return;
    }
    const CWnd* panel = AfxGetMainWnd();
    // The main window can be the bench itself, which must not be paired with itself.
    if (panel != nullptr && panel->m_hWnd != nullptr && panel->m_hWnd != bench &&
        ::IsWindowVisible(panel->m_hWnd)) {
        PlaceBenchBesidePanel(bench, panel->m_hWnd);
        return;
    }
    AfxWin32AfterDelay(kLookEveryMs, [bench, looksLeft] { LookForThePanel(bench, looksLeft - 1); });
}

}  // namespace

void PlaceBenchBesidePanel(HWND bench, HWND panel) {
    // Both rectangles are read before either window moves, so the layout starts from the original
    // positions.
    const SideBySide places =
        PlaceSideBySide(Plain(AfxWin32WindowRect(panel)), Plain(AfxWin32WindowRect(bench)),
                        Plain(AfxWin32WorkArea(panel)), kGap);
    AfxWin32MoveWindow(panel, places.panel.x, places.panel.y);
    AfxWin32MoveWindow(bench, places.bench.x, places.bench.y);
}

void PlaceBenchBesideThePanelOnceShown(HWND bench) {
    LookForThePanel(bench, kLooks);
}
