/*
 * Runs the control panel as a single modal dialog inside InitInstance, so the application lasts as
 * long as that dialog.
 */
#include "app/hid_zovant_app.h"

#include "framework/resources.h"
#include "res/program_resources.h"
#include "ui/hid_zovant_dlg.h"

CHID_ZovantApp theApp;

BEGIN_MESSAGE_MAP(CHID_ZovantApp, CWinApp)
ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CHID_ZovantApp::InitInstance() {
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(L"Local AppWizard-Generated Applications");

    {
        CHID_ZovantDlg dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        // Cleared while dlg still exists, so the application keeps no pointer to a destroyed
        // window.
        m_pMainWnd = nullptr;
    }
    // FALSE makes the framework skip its message loop, since the dialog has already run and
    // closed.
    return FALSE;
}

int RunDravix(int argc, char** argv, BOOL (*startDeviceSource)()) {
    AfxSetProgramResources(ProgramResources());
    return AfxWinMain(argc, argv, startDeviceSource);
}
