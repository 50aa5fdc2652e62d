/*
 * Builds the bench dialog's template in code and runs the dialog as a live view of the simulated
 * bench. The button handlers change the bench, whose observer then calls Refresh; that rebuilds
 * the list and ends in ShowSelected, which sets the state line and the buttons. m_listed runs
 * parallel to the list's entries, so a list index is turned into a device through it. The observer
 * and the list's subclassing begin in OnInitDialog and end in OnDestroy.
 */
#include "bench/bench_dialog.h"

#include <algorithm>

#include "base/win_types.h"

namespace {

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;

}  // namespace

DialogTemplate BenchDialogTemplate() {
    return DialogTemplate{
        L"Dravix bench",
        0,
        0,
        214,
        70,
        // No system menu and so no close box: the bench closes with the panel.
        WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
        WS_EX_APPWINDOW,
        L"MS Shell Dlg",
        8,
        {
            {ControlClass::Static, -1, L"Attenuators on the bench:", 7, 7, 200, 8,
             kShown | SS_LEFT},
            {ControlClass::ComboBox, IDC_BENCH_DEVICES, L"", 7, 18, 200, 60,
             kShown | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP},
            {ControlClass::Button, IDC_BENCH_UNPLUG, L"&Unplug", 7, 36, 60, 14,
             kShown | BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP},
            {ControlClass::Button, IDC_BENCH_REPLUG, L"&Re-plug", 72, 36, 60, 14,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Button, IDC_BENCH_ADD, L"&Add attenuator", 137, 36, 70, 14,
             kShown | BS_PUSHBUTTON | WS_TABSTOP},
            {ControlClass::Static, IDC_BENCH_STATE, L"", 7, 56, 200, 8,
             kShown | SS_LEFT | SS_NOPREFIX | WS_GROUP},
        },
    };
}

ResourceModule WithBenchDialog(ResourceModule module) {
    // A template already stored under IDD_BENCH is replaced. The module is taken by value, so the
    // caller's own stays as it was.
    module.dialogs.insert_or_assign(IDD_BENCH, BenchDialogTemplate());
    return module;
}

namespace {

std::wstring Widen(const std::string& text) {
    // Paths of the bench's own devices are ASCII; any other byte shows as '?'.
    std::wstring wide;
    for (const char c : text) {
        wide.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'?');
    }
    return wide;
}

}  // namespace

std::wstring BenchEntryText(const hidsim::DeviceState& state) {
    return Widen(state.properties.path) + (state.attached ? L" (plugged in)" : L" (unplugged)");
}

std::wstring BenchStateText(const hidsim::DeviceState& state) {
    std::wstring text = std::to_wstring(state.openHandles) +
                        (state.openHandles == 1 ? L" open handle" : L" open handles");
    if (state.lastLevel) {
        text += L", last level " + std::to_wstring(*state.lastLevel) + L" dB";
    }
    return text;
}

BEGIN_MESSAGE_MAP(CBenchDlg, CDialog)
ON_BN_CLICKED(IDC_BENCH_UNPLUG, &CBenchDlg::OnUnplug)
ON_BN_CLICKED(IDC_BENCH_REPLUG, &CBenchDlg::OnReplug)
ON_BN_CLICKED(IDC_BENCH_ADD, &CBenchDlg::OnAdd)
ON_CBN_SELCHANGE(IDC_BENCH_DEVICES, &CBenchDlg::OnSelectionChange)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBenchDlg::CBenchDlg() : CDialog(IDD_BENCH) {}

BOOL CBenchDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Has to come before the first Refresh, which returns at once while the list has no window.
    m_comboDevices.SubclassDlgItem(IDC_BENCH_DEVICES, this);
    // Every change of the bench, the panel's writes among them, shows at once.
    m_observer = hidsim::AddObserver([this](const hidsim::Event&) { Refresh(); });
    Refresh();
    // The first Refresh had no earlier selection to restore, so the first entry is chosen here.
    // Selecting from code raises no CBN_SELCHANGE, hence the direct call to ShowSelected.
    if (m_comboDevices.GetCount() > 0) {
        m_comboDevices.SetCurSel(0);
        ShowSelected();
    }
    return TRUE;
}

void CBenchDlg::OnDestroy() {
    // The observer holds `this`; left registered, it would call Refresh on a dialog that is gone.
    hidsim::RemoveObserver(m_observer);
    m_comboDevices.Detach();
    CDialog::OnDestroy();
}

hidsim::DeviceId CBenchDlg::SelectedDevice() const {
    const int selected = m_comboDevices.m_hWnd != nullptr ? m_comboDevices.GetCurSel() : -1;
    return selected >= 0 && static_cast<std::size_t>(selected) < m_listed.size()
               ? m_listed[static_cast<std::size_t>(selected)]
               : hidsim::kNoDevice;
}

void CBenchDlg::Refresh() {
    if (m_comboDevices.m_hWnd == nullptr) {
        return;
    }
    // Read before the list is emptied and m_listed replaced: the index is lost with the first and
    // means another device after the second.
    const hidsim::DeviceId selected = SelectedDevice();
    m_comboDevices.ResetContent();
    m_listed = hidsim::Devices();
    for (const hidsim::DeviceId device : m_listed) {
        m_comboDevices.AddString(BenchEntryText(hidsim::State(device).value()).c_str());
    }
    // If nothing was selected or the device is no longer listed, the list stays without a
    // selection and ShowSelected blanks the line and disables both buttons.
    const auto kept = std::find(m_listed.begin(), m_listed.end(), selected);
    if (kept != m_listed.end()) {
        m_comboDevices.SetCurSel(static_cast<int>(kept - m_listed.begin()));
    }
    ShowSelected();
}

void CBenchDlg::ShowSelected() {
    const std::optional<hidsim::DeviceState> state = hidsim::State(SelectedDevice());
    SetDlgItemText(IDC_BENCH_STATE, state ? BenchStateText(*state).c_str() : L"");
    if (CWnd* unplug = GetDlgItem(IDC_BENCH_UNPLUG)) {
        unplug->EnableWindow(state && state->attached ? TRUE : FALSE);
    }
    if (CWnd* replug = GetDlgItem(IDC_BENCH_REPLUG)) {
        replug->EnableWindow(state && !state->attached ? TRUE : FALSE);
    }
    // A button that just disabled itself would leave the bench without keyboard focus.
    CWnd* focus = CWnd::GetFocus();
    // Only focus on a direct child of this dialog is moved, so a change made from the panel does
    // not pull focus out of the panel's windows.
    if (focus != nullptr && focus->GetParent() == this && !focus->IsWindowEnabled()) {
        m_comboDevices.SetFocus();
    }
}

void CBenchDlg::OnSelectionChange() {
    ShowSelected();
}

void CBenchDlg::OnUnplug() {
    hidsim::Detach(SelectedDevice());
}

void CBenchDlg::OnReplug() {
    hidsim::Reattach(SelectedDevice());
}

void CBenchDlg::OnAdd() {
    const hidsim::DeviceId added = hidsim::AttachAttenuator();
    // Relies on the observer having run Refresh inside AttachAttenuator, so that m_listed already
    // holds the new device. If it is not found, the selection stays where it was.
    const auto at = std::find(m_listed.begin(), m_listed.end(), added);
    if (at != m_listed.end()) {
        m_comboDevices.SetCurSel(static_cast<int>(at - m_listed.begin()));
        ShowSelected();
    }
}
