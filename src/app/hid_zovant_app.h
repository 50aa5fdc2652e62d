// The application object: runs the control panel's window once, modally, and lets the
// process end when it closes.
#pragma once

#include "framework/win_app.h"

class CHID_ZovantApp : public CWinApp {
public:
    CHID_ZovantApp() = default;
    ~CHID_ZovantApp() override = default;

    BOOL InitInstance() override;

protected:
    DECLARE_MESSAGE_MAP()
};

extern CHID_ZovantApp theApp;

/// The process entry of the programs that run the panel: hands the framework the program's
/// resources and runs the application; `startDeviceSource` is the source of the program's
/// device notifications (the platform's for real devices, the bench's on the bench), or null.
int RunDravix(int argc, char** argv, BOOL (*startDeviceSource)());
