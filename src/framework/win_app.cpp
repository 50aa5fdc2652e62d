/*
 * Takes the program from start to exit code around a single registered application object.
 * Constructing a CWinApp registers it, so the object must exist before AfxWinMain runs. AfxWinMain
 * then prepares the platform, fills in the names the application left empty, starts the device
 * source and calls InitInstance, in which the application does its work. Help requests and icon
 * lookups made meanwhile are served from here too.
 */
#include "framework/win_app.h"

#include <clocale>

#include "framework/dialog.h"
#include "framework/message_box.h"
#include "framework/platform.h"
#include "framework/resource_ids.h"
#include "framework/resources.h"

namespace {

inline constexpr UINT HELP_CONTEXT = 0x0001;
inline constexpr DWORD_PTR kDialogHelpBase = 0x20000;

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const wchar_t* appName) {
    if (appName != nullptr) {
        m_strAppName = appName;
    }
    AfxSetApp(this);
}

CWinApp::~CWinApp() {
    // Unregisters just itself, so destroying an older object does not remove one registered later.
    if (AfxGetApp() == this) {
        AfxSetApp(nullptr);
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    // Applications of this framework run their windows modally from InitInstance; there is no
    // loop of the application's own to run afterwards.
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    return 0;
}

void CWinApp::SetRegistryKey(const wchar_t* key) {
    m_strRegistryKey = key != nullptr ? key : L"";
}

void CWinApp::OnHelp() {
    // Each dialog has its own topic, the base plus its template id: template 102 (0x66) gives
    // 0x20066, and no dialog gives the base itself.
    const DWORD_PTR topic =
        kDialogHelpBase + (m_pHelpDialog != nullptr ? m_pHelpDialog->GetTemplateId() : 0);
    CWnd* main = AfxGetMainWnd();
    if (!WinHelp(main != nullptr ? main->m_hWnd : nullptr, m_strHelpFilePath, HELP_CONTEXT,
                 topic)) {
        AfxMessageBox(AFX_IDP_FAILED_TO_LAUNCH_HELP);
    }
}

std::wstring AfxAppNameFromModulePath(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"/\\");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    // Cuts at the last dot: "tool.v2.exe" becomes "tool.v2". A leading dot is part of the name, so
    // ".tool" stays whole.
    const std::size_t dot = name.rfind(L'.');
    if (dot != std::wstring::npos && dot != 0) {
        name.erase(dot);
    }
    return name;
}

int AfxWinMain(int argc, char** argv, BOOL (*startDeviceSource)()) {
    std::setlocale(LC_ALL, "");
    AfxPlatformInit(argc, argv);
    CWinApp* app = AfxGetApp();
    // No application object was constructed, so there is nothing to run.
    if (app == nullptr) {
        return -1;
    }
    const std::wstring module = AfxGetModuleFileName();
    if (app->m_strAppName.empty()) {
        app->m_strAppName = AfxAppNameFromModulePath(module);
    }
    if (app->m_strHelpFilePath.empty()) {
        const std::size_t dot = module.rfind(L'.');
        const std::size_t slash = module.find_last_of(L"/\\");
        // The dot must lie in the file name and not begin it: "C:\app\tool.exe" gives
        // "C:\app\tool.HLP", while in "C:\my.dir\tool" the dot belongs to the folder and ".HLP" is
        // appended.
        const bool hasExtension =
            dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash + 1);
        app->m_strHelpFilePath = (hasExtension ? module.substr(0, dot) : module) + L".HLP";
    }
    // Comes before InitInstance, which may not return until the last window closes. The result is
    // ignored, so the program also runs without a device source.
    if (startDeviceSource != nullptr) {
        startDeviceSource();
    }
    // Both outcomes end in ExitInstance, here directly and otherwise through Run, unless a derived
    // class overrides Run.
    if (!app->InitInstance()) {
        return app->ExitInstance();
    }
    return app->Run();
}

void AfxEnableControlContainer() {}

// Has nothing left to do, because AfxPlatformInit has already registered the control classes
// through w32::Init.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) {
    return TRUE;
}

// Gives null for an id the resources do not contain.
HICON AfxLoadIcon(UINT id, int cx, int cy) {
    const auto& icons = AfxGetResourceModule().icons;
    const auto it = icons.find(id);
    return it == icons.end() ? nullptr : LoadIconResource(it->second, cx, cy);
}
