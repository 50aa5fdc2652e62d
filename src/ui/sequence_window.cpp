// The panel's side of the Sequence window: opening it on the connected attenuator, and the
// one-writer rule, which makes the panel's own writes and the connection's end wait for a run
// to stop.
#include "ui/hid_zovant_dlg.h"
#include "ui/sequence_dlg.h"

CHID_ZovantDlg::~CHID_ZovantDlg() = default;

void CHID_ZovantDlg::OpenSequenceWindow() {
    if (!HidDevice_IsOpened(m_hidDevice)) {
        return;
    }
    if (m_sequenceDlg && m_sequenceDlg->m_hWnd != nullptr &&
        m_sequenceDlg->Device() == m_hidDevice) {
        m_sequenceDlg->ShowWindow(SW_SHOW);
        m_sequenceDlg->SetFocus();
        return;
    }
    CloseSequenceWindow();
    std::wstring path;
    GetSelectedDevicePath(path);
    m_sequenceDlg = std::make_unique<CSequenceDlg>(m_hidDevice, path, this);
    if (!m_sequenceDlg->Create(this)) {
        m_sequenceDlg.reset();
    }
}

bool CHID_ZovantDlg::SequenceRunning() const {
    return m_sequenceDlg && m_sequenceDlg->IsRunning();
}

void CHID_ZovantDlg::StopSequence(const std::string& cause, bool deviceGone) {
    if (m_sequenceDlg) {
        m_sequenceDlg->StopRun(cause, deviceGone);
    }
}

void CHID_ZovantDlg::ReleaseSequenceDevice() {
    if (m_sequenceDlg) {
        m_sequenceDlg->ReleaseDevice();
    }
}

void CHID_ZovantDlg::CloseSequenceWindow() {
    if (m_sequenceDlg && m_sequenceDlg->m_hWnd != nullptr) {
        m_sequenceDlg->DestroyWindow();
    }
    m_sequenceDlg.reset();
}
