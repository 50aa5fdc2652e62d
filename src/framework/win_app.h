// CWinApp: the one application object of the process, and the process entry.
#pragma once

#include <string>

#include "framework/cmd_target.h"
#include "framework/current_app.h"

class CWnd;
class CDialog;

class CWinApp : public CCmdTarget {
public:
    /// Without a name of its own, the application is named after its program file.
    explicit CWinApp(const wchar_t* appName = nullptr);
    ~CWinApp() override;

    std::wstring m_strAppName;
    std::wstring m_strRegistryKey;
    std::wstring m_strHelpFilePath;
    CWnd* m_pMainWnd = nullptr;
    /// The restart-manager, recovery and autosave support the application asks for: none, so
    /// start-up registers it for none of these platform services.
    DWORD m_dwRestartManagerSupportFlags = 0;

    virtual BOOL InitInstance();
    /// The message loop of applications whose InitInstance returns TRUE.
    virtual int Run();
    virtual int ExitInstance();

    /// Names the key under which the application would keep its settings. Nothing is stored.
    void SetRegistryKey(const wchar_t* key);

    /// The default handler of ID_HELP: asks the help engine for the active dialog's topic in
    /// the help file named after the program; says "Failed to launch help." when it cannot.
    void OnHelp();

    /// The dialog whose command is being routed here (for the help topic).
    void SetHelpContextDialog(CDialog* dialog) { m_pHelpDialog = dialog; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    CDialog* m_pHelpDialog = nullptr;
};

/// The program file's name without its directory and extension.
std::wstring AfxAppNameFromModulePath(const std::wstring& path);

/// The process entry: sets the locale, starts the platform, names the application, runs
/// `startDeviceSource` when given, then InitInstance, and Run or ExitInstance.
int AfxWinMain(int argc, char** argv, BOOL (*startDeviceSource)() = nullptr);

/// Hosting of ActiveX controls in dialogs; this platform has none, so there is nothing to do.
void AfxEnableControlContainer();

inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
/// The platform's common controls need no initialisation here; TRUE.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

/// An icon of the program's resources at cx by cy pixels; null when there is none.
HICON AfxLoadIcon(UINT id, int cx, int cy);
