// The simulated bench as a dialog of the framework: the attenuators of the bench in a list, and
// buttons to add one and to unplug or re-plug the selected one. It is the bench window of
// dravix-sim where no Qt runs (Windows), and it needs nothing but the framework.
#pragma once

#include <string>
#include <vector>

#include "framework/combo_box.h"
#include "framework/dialog.h"
#include "framework/dialog_template.h"
#include "hidlib/sim/bench.h"

inline constexpr UINT IDD_BENCH = 200;
inline constexpr int IDC_BENCH_DEVICES = 2000;
inline constexpr int IDC_BENCH_UNPLUG = 2001;
inline constexpr int IDC_BENCH_REPLUG = 2002;
inline constexpr int IDC_BENCH_ADD = 2003;
inline constexpr int IDC_BENCH_STATE = 2004;

/// The bench window's template (IDD_BENCH), captioned "Dravix bench".
DialogTemplate BenchDialogTemplate();

/// `module` with the bench window's template added.
ResourceModule WithBenchDialog(ResourceModule module);

/// How a device reads in the list: its path and whether it is plugged in.
std::wstring BenchEntryText(const hidsim::DeviceState& state);

/// What the line under the list says of the selected device: its open handles and the last
/// level it received.
std::wstring BenchStateText(const hidsim::DeviceState& state);

class CBenchDlg : public CDialog {
public:
    CBenchDlg();

    /// The device the list has selected; kNoDevice when none is.
    hidsim::DeviceId SelectedDevice() const;

protected:
    BOOL OnInitDialog() override;
    /// The bench lives as long as the program: Enter and Esc do not close it.
    void OnOK() override {}
    void OnCancel() override {}

    void OnUnplug();
    void OnReplug();
    void OnAdd();
    void OnSelectionChange();
    void OnDestroy();

    DECLARE_MESSAGE_MAP()

private:
    /// Lists the bench's devices again, keeping the selected one selected.
    void Refresh();
    void ShowSelected();

    CComboBox m_comboDevices;
    std::vector<hidsim::DeviceId> m_listed;  ///< the device of each list entry
    int m_observer = 0;
};
