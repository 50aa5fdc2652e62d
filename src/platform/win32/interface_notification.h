// The system's device-interface notifications as the files that receive them read them: the
// registration of a window for an interface class (the HID one by default), and the reading of the
// DEV_BROADCAST_DEVICEINTERFACE_W record a WM_DEVICECHANGE carries. For files that include
// <windows.h>.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <dbt.h>

#include <cstddef>
#include <optional>
#include <string>

#include "device/hid_interface_class.h"

namespace platform {

/// The HID device-interface class, as <windows.h> spells a GUID.
inline constexpr GUID kHidInterfaceClass = HidInterfaceClassAs<GUID>();

/// One device-interface record: the interface's class and its name.
struct InterfaceRecord {
    GUID classGuid;
    std::wstring name;
};

/// Registers `window` for the arrivals and removals of the interfaces of `interfaceClass`; null
/// when the system refuses.
inline HDEVNOTIFY RegisterForInterfaceClass(HWND window, const GUID& interfaceClass) {
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return ::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

/// Registers `window` for the arrivals and removals of the HID class's interfaces.
inline HDEVNOTIFY RegisterForHidInterfaces(HWND window) {
    return RegisterForInterfaceClass(window, kHidInterfaceClass);
}

/// The device-interface record of a WM_DEVICECHANGE's lParam; nothing for another kind of
/// record or one too short to hold the record's header. The name runs to its terminator, never
/// past the size the record gives.
inline std::optional<InterfaceRecord> ReadInterfaceRecord(LPARAM lParam) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return std::nullopt;
    }
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (record->dbcc_size < kNameOffset) {
        return std::nullopt;
    }
    const std::size_t room = (record->dbcc_size - kNameOffset) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < room && record->dbcc_name[length] != L'\0') {
        ++length;
    }
    return InterfaceRecord{record->dbcc_classguid, std::wstring(record->dbcc_name, length)};
}

}  // namespace platform
