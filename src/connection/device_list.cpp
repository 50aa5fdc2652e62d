// The device list: one entry per attached attenuator whose path could be read, in enumeration
// order. The list is the only record of the enumeration; indexes are looked up afresh.
#include "device/device_path.h"
#include "res/resource.h"
#include "ui/hid_zovant_dlg.h"

namespace {

// Visits every readable path. The count is read before the walk and again after every index,
// so the walk follows devices that come and go while it runs. `visit` returns false to stop.
template <typename Visit>
void WalkDevices(Visit visit) {
    std::uint32_t count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    if (count == 0) {
        return;
    }
    std::uint32_t index = 0;
    do {
        char buffer[kStringBufferLength] = {};
        if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, kPathString, buffer,
                                   kStringBufferLength) == kHidSuccess) {
            if (!visit(index, DevicePathFromBuffer(buffer, sizeof buffer))) {
                return;
            }
        }
        ++index;
        count = HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    } while (index < count);
}

}  // namespace

void CHID_ZovantDlg::RefreshDeviceList() {
    if (m_comboDevices.GetDroppedState()) {
        return;
    }
    std::wstring remembered;
    GetSelectedDevicePath(remembered);

    m_comboDevices.ResetContent();
    WalkDevices([this](std::uint32_t, const std::wstring& path) {
        m_comboDevices.AddString(path.c_str());
        return true;
    });

    const int found = m_comboDevices.FindStringExact(-1, remembered.c_str());
    m_comboDevices.SetCurSel(found != -1 ? found : 0);
}

bool CHID_ZovantDlg::GetSelectedDevicePath(std::wstring& path) const {
    const int selected = m_comboDevices.GetCurSel();
    if (selected == -1) {
        return false;
    }
    m_comboDevices.GetLBText(selected, path);
    return true;
}

bool CHID_ZovantDlg::FindDeviceIndexByPath(const std::wstring& path, std::uint32_t& index) const {
    bool found = false;
    WalkDevices([&](std::uint32_t candidate, const std::wstring& candidatePath) {
        if (!DevicePathsEqual(candidatePath, path)) {
            return true;
        }
        index = candidate;
        found = true;
        return false;
    });
    return found;
}

void CHID_ZovantDlg::OnDeviceListDropDown() {
    RefreshDeviceList();
}

void CHID_ZovantDlg::OnDeviceListCloseUp() {
    std::wstring path;
    std::uint32_t index = 0;
    if (GetSelectedDevicePath(path) && !FindDeviceIndexByPath(path, index)) {
        RefreshDeviceList();
    }
}
