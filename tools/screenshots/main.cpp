// dravix-screenshots: renders the panel and its About box offscreen, on the simulated bench
// with two attenuators attached, into PNG files for the documentation.
//
//   QT_QPA_PLATFORM=offscreen dravix-screenshots <output directory>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/hid_zovant_app.h"
#include "framework/qt/qt_window.h"
#include "framework/resources.h"
#include "hidlib/sim/bench.h"
#include "res/program_resources.h"
#include "res/resource.h"
#include "ui/hid_zovant_dlg.h"

namespace {

bool Save(QWidget* window, const QString& path) {
    const bool saved = window->grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    theApp.m_strAppName = L"dravix";
    AfxSetProgramResources(ProgramResources());

    hidsim::AttachAttenuator();
    hidsim::AttachAttenuator();

    CHID_ZovantDlg panel;
    theApp.m_pMainWnd = &panel;
    if (!panel.Create()) {
        return 1;
    }
    bool ok = Save(AfxQtWidget(panel.m_hWnd), out.filePath("main-window.png"));

    // The About box runs modally: grab it from inside its run, then close it.
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowTitle() == "About Dravix") {
                ok = Save(w, out.filePath("about-box.png")) && ok;
                SendMessage(AfxQtHandle(w), WM_COMMAND, IDOK, 0);
            }
        }
    });
    SendMessage(panel.m_hWnd, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);

    panel.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    return ok ? 0 : 1;
}
