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

/// The process entry of the programs that run the panel: `startDeviceSource` is the platform's
/// source of device notifications for programs that drive real devices, or null.
int RunDravix(int argc, char** argv, BOOL (*startDeviceSource)());
