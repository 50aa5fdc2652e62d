/*
 * Keeps one non-owning application pointer; while it is null, the main window is null and the name
 * empty.
 */
#include "framework/current_app.h"

#include "framework/win_app.h"

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp* AfxGetApp() {
    return g_app;
}

CWnd* AfxGetMainWnd() {
    return g_app != nullptr ? g_app->m_pMainWnd : nullptr;
}

std::wstring AfxGetAppName() {
    return g_app != nullptr ? g_app->m_strAppName : std::wstring();
}

void AfxSetApp(CWinApp* app) {
    g_app = app;
}
