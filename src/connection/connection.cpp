// The one connection: the open attenuator and the registration for device notifications.
// The connection state is the Connect button's check state together with m_hidDevice.
#include "device/device_path.h"
#include "device/open_parameters.h"
#include "framework/device_notify.h"
#include "res/resource.h"
#include "ui/hid_zovant_dlg.h"

namespace {

// Handled in this order by both presentations.
inline constexpr int kConnectedOnlyControls[] = {IDC_CHOOSE_STEPS, IDC_SET_STEPS, IDC_SET_LEVEL,
                                                 IDC_ENABLE_SWITCHING, IDC_RESET_J3};

}  // namespace

void CHID_ZovantDlg::StartDeviceMonitoring() {
    SetConnectedControlsEnabled(false);
    RefreshDeviceList();

    // Asks for arrivals and removals of HID interfaces only, sent to this window. The handle is
    // kept for `OnDestroy` to unregister.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    HidDevice_GetHidGuid(&filter.dbcc_classguid);
    m_hDevNotify = RegisterDeviceNotification(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void CHID_ZovantDlg::OnConnectClicked() {
    // The button does not toggle itself: its state is still the one before the click.
    if (IsDlgButtonChecked(IDC_CONNECT) != 0) {
        Disconnect();
    } else {
        ConnectSelected();
    }
}

void CHID_ZovantDlg::ConnectSelected() {
    std::wstring path;
    std::uint32_t index = 0;
    // The list gives a path but opening takes an index, so the index is looked up afresh at each
    // connect. When nothing is selected or the path is not found, no message is shown here and the
    // panel just returns to its disconnected look.
    if (GetSelectedDevicePath(path) && FindDeviceIndexByPath(path, index)) {
        if (HidDevice_Open(&m_hidDevice, index, kAttenuatorVid, kAttenuatorPid,
                           kInputBufferCount) == kHidSuccess) {
            HidDevice_SetTimeouts(m_hidDevice, kGetReportTimeoutMs, kSetReportTimeoutMs);
            // This check state is what `OnConnectClicked` reads at the next click, so it is set
            // only once the device is open.
            CheckDlgButton(IDC_CONNECT, BST_CHECKED);
            SetDlgItemText(IDC_CONNECT, L"&Disconnect");
            if (CWnd* list = GetDlgItem(IDC_DEVICE_LIST)) {
                list->EnableWindow(FALSE);
            }
            SetConnectedControlsEnabled(true);
            return;
        }
        MessageBox(ConnectFailedMessage(path).c_str(), nullptr, MB_ICONWARNING);
    }
    ShowDisconnectedPresentation();
}

// Switches everything that needs an open device, including the sequence entry in the window's
// system menu. A control the dialog lacks is skipped.
void CHID_ZovantDlg::SetConnectedControlsEnabled(bool enable) {
    for (const int id : kConnectedOnlyControls) {
        if (CWnd* control = GetDlgItem(id)) {
            control->EnableWindow(enable ? TRUE : FALSE);
        }
    }
    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        systemMenu->EnableMenuItem(IDM_SEQUENCE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    }
}

// The sequence is stopped and its device released before the handle is closed. The handle is
// cleared whatever the close returns, so after a failure the user gets a message and the panel
// still shows as disconnected.
void CHID_ZovantDlg::Disconnect() {
    StopSequence("Disconnect");
    ReleaseSequenceDevice();
    const HidStatus status = HidDevice_Close(m_hidDevice);
    m_hidDevice = nullptr;
    if (status != kHidSuccess) {
        MessageBox(L"Failed to disconnect.", nullptr, MB_ICONWARNING);
    }
    ShowDisconnectedPresentation();
}

void CHID_ZovantDlg::ShowDisconnectedPresentation() {
    CheckDlgButton(IDC_CONNECT, BST_UNCHECKED);
    SetDlgItemText(IDC_CONNECT, L"&Connect");
    if (CWnd* list = GetDlgItem(IDC_DEVICE_LIST)) {
        list->EnableWindow(TRUE);
    }
    SetConnectedControlsEnabled(false);
}

BOOL CHID_ZovantDlg::OnDeviceChange(UINT eventType, DWORD_PTR data) {
    if (eventType != DBT_DEVICEARRIVAL && eventType != DBT_DEVICEREMOVECOMPLETE) {
        return TRUE;
    }
    std::wstring name;
    if (!ReadDeviceInterfaceName(reinterpret_cast<const DEV_BROADCAST_HDR*>(data), &name)) {
        return TRUE;
    }
    if (eventType == DBT_DEVICEREMOVECOMPLETE) {
        char buffer[kStringBufferLength] = {};
        // A removal matters to the connection only when the open device's own path matches the
        // name in the message. A path that cannot be read counts as no match, and then only the
        // list is refreshed.
        if (HidDevice_GetString(m_hidDevice, kPathString, buffer, kStringBufferLength) ==
                kHidSuccess &&
            DevicePathsEqual(DevicePathFromBuffer(buffer, sizeof buffer), name)) {
            // Called ahead of `Disconnect`, which would otherwise stop the sequence first and give
            // "Disconnect" as the cause.
            StopSequence("the unplugging", true);
            Disconnect();
        }
    }
    RefreshDeviceList();
    return TRUE;
}

// The sequence and its window go while the dialog's own window still exists, before the base class
// handles the message. A device still open is then closed without the message box that
// `Disconnect` shows on failure.
void CHID_ZovantDlg::OnDestroy() {
    StopSequence("closing the panel");
    CloseSequenceWindow();
    CDialog::OnDestroy();
    if (HidDevice_IsOpened(m_hidDevice) != 0) {
        HidDevice_Close(m_hidDevice);
        m_hidDevice = nullptr;
    }
    if (m_hDevNotify != nullptr) {
        UnregisterDeviceNotification(m_hDevNotify);
        m_hDevNotify = nullptr;
    }
}
