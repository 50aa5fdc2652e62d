// dravix-screenshots: renders the panel, its About box and its Sequence window (before, during
// and after a ramp) offscreen, on the simulated bench with two attenuators attached, into PNG
// files for the documentation.
//
//   QT_QPA_PLATFORM=offscreen dravix-screenshots <output directory>
#include <QApplication>
#include <QDir>
#include <QTest>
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
#include "ui/sequence_dlg.h"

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

    // The Sequence window on the connected attenuator: a ramp there and back, before its start,
    // in the middle of its run and once it is over.
    SendMessage(panel.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CONNECT, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(panel.m_hWnd, IDC_CONNECT)));
    SendMessage(panel.m_hWnd, WM_SYSCOMMAND, IDM_SEQUENCE, 0);
    if (panel.m_sequenceDlg == nullptr) {
        std::fprintf(stderr, "the Sequence window did not open\n");
        return 1;
    }
    CSequenceDlg& sequence = *panel.m_sequenceDlg;
    const auto type = [&](int id, const wchar_t* text) {
        SendMessage(GetDlgItem(sequence.m_hWnd, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    };
    const auto press = [&](int id) {
        SendMessage(sequence.m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(sequence.m_hWnd, id)));
    };
    type(IDC_SEQ_STOP, L"20");
    type(IDC_SEQ_STEP, L"5");
    type(IDC_SEQ_DWELL, L"150");
    SendMessage(GetDlgItem(sequence.m_hWnd, IDC_SEQ_ONE_WAY), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessage(GetDlgItem(sequence.m_hWnd, IDC_SEQ_ROUND_TRIP), BM_SETCHECK, BST_CHECKED, 0);
    press(IDC_SEQ_ROUND_TRIP);
    type(IDC_SEQ_RETURN_STEP, L"10");
    type(IDC_SEQ_RETURN_DWELL, L"150");
    type(IDC_SEQ_REPEAT, L"2");
    type(IDC_SEQ_AT_END, L"30");
    QWidget* window = AfxQtWidget(sequence.m_hWnd);
    QApplication::processEvents();
    ok = Save(window, out.filePath("sequence-before.png")) && ok;
    press(IDC_SEQ_RUN);
    QTest::qWait(500);
    ok = Save(window, out.filePath("sequence-running.png")) && ok;
    ok = QTest::qWaitFor([&] { return !sequence.IsRunning(); }, 10000) && ok;
    QApplication::processEvents();
    ok = Save(window, out.filePath("sequence-after.png")) && ok;

    panel.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    return ok ? 0 : 1;
}
