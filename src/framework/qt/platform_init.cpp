#include <QApplication>
#include <vector>

#include "framework/platform.h"

void AfxPlatformInit(int& argc, char** argv) {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // QApplication keeps references to its arguments for its whole life, which outlasts the
    // caller's frame; it runs until the process ends.
    static int arguments = argc;
    static std::vector<char*> values(argv, argv + argc);
    values.push_back(nullptr);
    static QApplication* application = new QApplication(arguments, values.data());
    static_cast<void>(application);
}

std::wstring AfxGetModuleFileName() {
    if (QCoreApplication::instance() == nullptr) {
        return {};
    }
    return QCoreApplication::applicationFilePath().toStdWString();
}

BOOL WinHelp(HWND, const std::wstring&, UINT, DWORD_PTR) {
    // No help engine on this platform: the program tells the operator so.
    return FALSE;
}
