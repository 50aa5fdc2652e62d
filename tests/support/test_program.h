// What a test program sets up before its tests run, as its program would at start. The GUI test
// mains call it once the platform runs; which library a test links decides what it does.
#pragma once

/// Nothing for the framework's own tests (dravix_gui_test_main). For the tests that run the
/// panel on the simulated bench (dravix_panel_test_main), what dravix-sim does at start: the
/// framework is handed the program's resources, and the bench becomes the source of the panel's
/// device notifications.
void StartTestProgram();
