/*
 * Builds the real panel over a simulated bench and drives it by window messages, while writes are
 * read back from the bench rather than from the panel. The bench is shared by the whole process,
 * so it is reset both before and after each use. Callers connect first, then notify or click, and
 * call DeliverPending to let repaints finish.
 */
#include "benchmarks/panel_on_bench.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include "bench/bench_device_source.h"
#include "framework/qt/qt_window.h"
#include "framework/resources.h"
#include "res/program_resources.h"
#include "res/resource.h"

PanelOnBench::PanelOnBench(int attenuators)
    : m_app(L"dravix"), m_scope([this](HWND, const std::wstring&, const std::wstring&, UINT) {
          ++m_boxes;
          return IDOK;
      }) {
    hidsim::Reset();
    AfxSetProgramResources(ProgramResources());
    StartBenchDeviceSource();
    for (int i = 0; i < attenuators; ++i) {
        const hidsim::DeviceId id = hidsim::AttachAttenuator();
        // Writes counts on this device alone, however many are attached.
        if (i == 0) {
            m_first = id;
        }
    }
    m_panel = std::make_unique<CHID_ZovantDlg>();
    m_app.m_pMainWnd = m_panel.get();
    if (m_panel->Create()) {
        QWidget* window = AfxQtWidget(m_panel->m_hWnd);
        window->activateWindow();
        m_ready = QTest::qWaitForWindowActive(window);
    }
    DeliverPending();
}

PanelOnBench::~PanelOnBench() {
    if (m_panel->m_hWnd != nullptr) {
        m_panel->DestroyWindow();
    }
    // m_panel is destroyed before m_app, which would otherwise be left pointing at a dead window.
    m_app.m_pMainWnd = nullptr;
    hidsim::Reset();
}

bool PanelOnBench::Connect() {
    if (!m_ready) {
        return false;
    }
    Notify(IDC_CONNECT);
    return HidDevice_IsOpened(m_panel->m_hidDevice) != 0;
}

// SendMessage returns only after the handler has run, so Connect can check the device straight
// afterwards.
void PanelOnBench::Notify(int id) {
    SendMessage(m_panel->m_hWnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(m_panel->m_hWnd, id)));
}

QWidget* PanelOnBench::Widget(int id) const {
    return AfxQtWidget(GetDlgItem(m_panel->m_hWnd, id));
}

std::size_t PanelOnBench::Writes() const {
    const auto state = hidsim::State(m_first);
    return state ? state->reportCount : 0;
}

void DeliverPending() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
