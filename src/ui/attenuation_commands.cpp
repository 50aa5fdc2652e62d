// The attenuation commands: each validates the whole dialog, makes sure a device is open, then
// writes one report. A handler's message, if any, is its last step: a message box runs a nested
// loop in which the device may be closed, so nothing after it may use the device.
#include "device/output_reports.h"
#include "framework/resources.h"
#include "res/resource.h"
#include "ui/hid_zovant_dlg.h"

bool CHID_ZovantDlg::RunCommandPrologue() {
    if (!UpdateData(TRUE)) {
        return false;
    }
    if (!HidDevice_IsOpened(m_hidDevice)) {
        MessageBox(AfxLoadString(IDS_CONNECT_FIRST).c_str(), nullptr, MB_ICONWARNING);
        return false;
    }
    return true;
}

void CHID_ZovantDlg::OnSetLevel() {
    if (!RunCommandPrologue()) {
        return;
    }
    // One writer per attenuator: the level waits for the run to stop, or is not set.
    if (SequenceRunning()) {
        if (MessageBox(L"A sequence is running on this attenuator. Stop it and set the level?",
                       nullptr, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return;
        }
        StopSequence("Set Level");
        if (!HidDevice_IsOpened(m_hidDevice)) {
            return;
        }
    }
    // The level is the one command the window offers; a write that did not go out must not
    // pass for a set attenuation, or the next measurement is taken at the wrong level.
    if (!WriteLevel(m_hidDevice, m_nLevel)) {
        MessageBox(L"Failed to set the level.", nullptr, MB_ICONWARNING);
    }
}

void CHID_ZovantDlg::OnSetSteps() {
    if (!RunCommandPrologue()) {
        return;
    }
    if (IsDlgButtonChecked(IDC_CHOOSE_STEPS) == 0) {
        return;
    }
    WriteStepPattern(m_hidDevice, m_nStepCountIndex + 1);
}

void CHID_ZovantDlg::OnChooseSteps() {
    EnableStepControls();
    if (!RunCommandPrologue()) {
        return;
    }
    // The automatic radio button has just checked itself, so there is nothing to test here.
    WriteStepPattern(m_hidDevice, m_nStepCountIndex + 1);
}

void CHID_ZovantDlg::OnEnableSwitching() {
    if (!RunCommandPrologue()) {
        return;
    }
    WriteSwitching(m_hidDevice, true);
}

void CHID_ZovantDlg::OnResetJ3() {
    if (!RunCommandPrologue()) {
        return;
    }
    if (!WriteSwitching(m_hidDevice, false)) {
        MessageBox(L"Failed to disable blink pattern", nullptr, MB_ICONWARNING);
    }
}

void CHID_ZovantDlg::OnStepCountChanged() {
    const int selected = m_comboStepCount.GetCurSel();
    if (selected == -1) {
        return;
    }
    ShowStepIndicators(selected + 1);
}

void CHID_ZovantDlg::EnableStepControls() {
    for (const int id : kStepControlIds) {
        if (CWnd* control = GetDlgItem(id)) {
            control->EnableWindow(TRUE);
        }
    }
}

void CHID_ZovantDlg::ShowStepIndicators(int count) {
    for (int i = 0; i < static_cast<int>(kStepIndicatorIds.size()); ++i) {
        if (CWnd* indicator = GetDlgItem(kStepIndicatorIds[static_cast<std::size_t>(i)])) {
            indicator->ShowWindow(i < count ? SW_SHOWNORMAL : SW_HIDE);
        }
    }
}
