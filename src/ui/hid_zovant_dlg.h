// CHID_ZovantDlg: the control panel's one window. Its members are spread over three rooms:
// the window itself and the attenuation commands here in ui/, the device list and the
// connection in connection/.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "device/hid_device.h"
#include "framework/combo_box.h"
#include "framework/dialog.h"

/// Controls the step-pattern command enables, in this order; ids the window lacks are skipped.
inline constexpr std::array<int, 9> kStepControlIds = {1005, 1004, 1012, 1014, 1016,
                                                       1018, 1020, 1022, 1024};
/// Step indicators, in this order; ids the window lacks are skipped.
inline constexpr std::array<int, 8> kStepIndicatorIds = {1034, 1035, 1036, 1037,
                                                         1038, 1039, 1040, 1041};

class CSequenceDlg;

class CHID_ZovantDlg : public CDialog {
public:
    explicit CHID_ZovantDlg(CWnd* parent = nullptr);
    ~CHID_ZovantDlg() override;

    // The record, in declaration order.
    HICON m_hIcon;
    HICON m_hSmallIcon;
    DeviceHandle m_hidDevice;
    HDEVNOTIFY m_hDevNotify;
    CComboBox m_comboDevices;
    int m_nStepCountIndex;
    int m_nLevel;
    int m_nChooseSteps;
    CComboBox m_comboStepCount;

    // The device list.
    void RefreshDeviceList();
    bool GetSelectedDevicePath(std::wstring& path) const;
    bool FindDeviceIndexByPath(const std::wstring& path, std::uint32_t& index) const;

    // The connection.
    void StartDeviceMonitoring();
    void ConnectSelected();
    void Disconnect();
    void SetConnectedControlsEnabled(bool enable);

    // The step controls and indicators.
    void EnableStepControls();
    void ShowStepIndicators(int count);

    // The Sequence window (ui/sequence_window.cpp), beside the record: one writer per
    // attenuator, so the panel's own writes and the connection wait for a run to stop.
    std::unique_ptr<CSequenceDlg> m_sequenceDlg;
    void OpenSequenceWindow();
    bool SequenceRunning() const;
    /// Stops a run at its next step boundary and waits for its end (see CSequenceDlg::StopRun).
    void StopSequence(const std::string& cause, bool deviceGone = false);
    /// The connection ends: the Sequence window stays with its last summary, acting on nothing.
    void ReleaseSequenceDevice();
    /// Closes the Sequence window, stopping its run first.
    void CloseSequenceWindow();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    BOOL OnDeviceChange(UINT eventType, DWORD_PTR data);
    void OnDeviceListDropDown();
    void OnDeviceListCloseUp();
    void OnConnectClicked();
    void OnDestroy();
    void OnEnableSwitching();
    void OnResetJ3();
    void OnChooseSteps();
    void OnStepCountChanged();
    void OnSetSteps();
    void OnSetLevel();

    DECLARE_MESSAGE_MAP()

private:
    void ShowDisconnectedPresentation();
    /// The whole dialog's save exchange, then the open-device check. False: the command stops.
    bool RunCommandPrologue();
};
