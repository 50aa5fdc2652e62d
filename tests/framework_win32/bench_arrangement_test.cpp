// dravix-sim's two windows on the Win32 realisation: the panel and the bench dialog both centre
// themselves, the bench under the panel, until the demo sets them side by side.
#include <gtest/gtest.h>

#include <memory>

#include "app/hid_zovant_app.h"
#include "bench/bench_arrangement_win32.h"
#include "bench/bench_dialog.h"
#include "bench/side_by_side.h"
#include "framework/platform.h"
#include "framework/resources.h"
#include "framework/win32/win32_window.h"
#include "hidlib/sim/bench.h"
#include "res/program_resources.h"
#include "ui/hid_zovant_dlg.h"

namespace {

// Checks how the bench window is set to the right of the panel, first as plain arithmetic on
// rectangles, then with real windows. The parameterised cases feed PlaceSideBySide fixed frames
// and areas; the fixture creates both dialogs centred, so they start out overlapping, and its
// tests move them apart at once or after a wait. ExpectSideBySide is the shared final check, built
// on Overlap and Inside. Overlap uses strict comparisons, so frames that merely touch along an
// edge do not overlap.
bool Overlap(const w32::Rect& a, const w32::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Edges may coincide, so a window flush with the border of the area still counts as inside.
bool Inside(const w32::Rect& inner, const w32::Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The rectangles are left, top, right and bottom; the expected value holds only the two top left
// corners, since placing does not resize.
struct PlaceCase {
    const char* name;
    RECT panel, bench, area;
    SideBySide expected;
};

class SideBySideTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SideBySideTest, CentresThePairAcrossTheArea) {
    const PlaceCase& c = GetParam();
    // The 8 is the gap. In Wine1024 the pair is 468 + 8 + 327 = 803 wide, so the panel starts at
    // (1024 - 803) / 2 = 110 and the bench at 110 + 468 + 8 = 586.
    const SideBySide places = PlaceSideBySide(c.panel, c.bench, c.area, 8);
    EXPECT_EQ(places.panel.x, c.expected.panel.x);
    // The panel keeps its own height on the screen unless it would leave the area: in
    // PanelOffTheBottom 700 becomes 768 - 225 = 543.
    EXPECT_EQ(places.panel.y, c.expected.panel.y);
    // In TooNarrowForBoth 803 exceeds 640, so the panel goes to the left edge and the bench to 640
    // - 327 = 313; they overlap rather than leave the area.
    EXPECT_EQ(places.bench.x, c.expected.bench.x);
    // The bench is centred vertically in the area whatever its old position: with the area's top
    // at 40 that is 40 + (768 - 130) / 2 = 359.
    EXPECT_EQ(places.bench.y, c.expected.bench.y);
}

// The sizes wine gave the two windows on a 1024x768 screen (panel 468x225 at 278,272, bench
// 327x130 at 349,319), a work area that does not start at 0, and a screen too narrow for both.
INSTANTIATE_TEST_SUITE_P(Screens, SideBySideTest,
                         ::testing::Values(PlaceCase{"Wine1024",
                                                     {278, 272, 746, 497},
                                                     {349, 319, 676, 449},
                                                     {0, 0, 1024, 768},
                                                     {{110, 272}, {586, 319}}},
                                           PlaceCase{"TaskbarOnTheLeft",
                                                     {278, 272, 746, 497},
                                                     {349, 319, 676, 449},
                                                     {100, 40, 1124, 808},
                                                     {{210, 272}, {686, 359}}},
                                           PlaceCase{"PanelOffTheBottom",
                                                     {10, 700, 478, 925},
                                                     {0, 0, 327, 130},
                                                     {0, 0, 1024, 768},
                                                     {{110, 543}, {586, 319}}},
                                           PlaceCase{"TooNarrowForBoth",
                                                     {0, 100, 468, 325},
                                                     {0, 0, 327, 130},
                                                     {0, 0, 640, 480},
                                                     {{0, 100}, {313, 175}}}),
                         [](const auto& info) { return std::string(info.param.name); });

class BenchBesidePanelTest : public ::testing::Test {
protected:
    BenchBesidePanelTest() : resources(WithBenchDialog(ProgramResources())), scope(resources) {
        // The simulator's state is shared by the whole process, so it is emptied before the
        // devices are attached and again in the destructor.
        hidsim::Reset();
        hidsim::AttachAttenuator();
        hidsim::AttachAttenuator();
        // As dravix-sim opens them: the bench first, then the panel, each centred.
        EXPECT_TRUE(bench.Create());
        panel = std::make_unique<CHID_ZovantDlg>();
        EXPECT_TRUE(panel->Create());
    }

    ~BenchBesidePanelTest() override {
        // Cleared first, so that the application does not point at the panel while it is being
        // destroyed.
        app.m_pMainWnd = nullptr;
        if (panel->m_hWnd != nullptr) {
            panel->DestroyWindow();
        }
        if (bench.m_hWnd != nullptr) {
            bench.DestroyWindow();
        }
        hidsim::Reset();
    }

    void ExpectSideBySide() const {
        const w32::Rect panelFrame = AfxWin32WindowRect(panel->m_hWnd);
        const w32::Rect benchFrame = AfxWin32WindowRect(bench.m_hWnd);
        const w32::Rect area = AfxWin32WorkArea(panel->m_hWnd);
        EXPECT_FALSE(Overlap(panelFrame, benchFrame));
        // Strictly greater, so there must be a gap; this can hold only on a work area wide enough
        // for both windows.
        EXPECT_GT(benchFrame.left, panelFrame.right) << "the bench on the panel's right";
        EXPECT_TRUE(Inside(panelFrame, area));
        EXPECT_TRUE(Inside(benchFrame, area));
        // The pair is centred across the screen, to a pixel's rounding.
        EXPECT_LE(std::abs((panelFrame.left - area.left) - (area.right - benchFrame.right)), 1);
    }

    // The order of the members matters: the scope refers to the resources, and both must outlive
    // the dialogs, which are destroyed before them.
    CHID_ZovantApp app;
    ResourceModule resources;
    ResourceModuleScope scope;
    CBenchDlg bench;
    std::unique_ptr<CHID_ZovantDlg> panel;
};

TEST_F(BenchBesidePanelTest, BothCentredTheBenchLiesUnderThePanelUntilPlaced) {
    // Without this starting overlap the final check could pass with nothing having moved.
    ASSERT_TRUE(Overlap(AfxWin32WindowRect(panel->m_hWnd), AfxWin32WindowRect(bench.m_hWnd)));
    PlaceBenchBesidePanel(bench.m_hWnd, panel->m_hWnd);
    ExpectSideBySide();
}

TEST_F(BenchBesidePanelTest, ThePairIsPlacedOnceThePanelIsTheShownMainWindow) {
    // Asked for while the application has no main window, so the request has to wait; the pump
    // that follows gives it the chance to act too early.
    PlaceBenchBesideThePanelOnceShown(bench.m_hWnd);
    AfxWin32Pump(100);
    EXPECT_TRUE(Overlap(AfxWin32WindowRect(panel->m_hWnd), AfxWin32WindowRect(bench.m_hWnd)))
        << "no main window yet: nothing moves";
    app.m_pMainWnd = panel.get();
    // Pumps in short rounds and stops as soon as the windows part, at most 100 times; if they
    // never do, the check after the loop fails.
    for (int i = 0;
         i < 100 && Overlap(AfxWin32WindowRect(panel->m_hWnd), AfxWin32WindowRect(bench.m_hWnd));
         ++i) {
        AfxWin32Pump(20);
    }
    ExpectSideBySide();
}

}  // namespace
