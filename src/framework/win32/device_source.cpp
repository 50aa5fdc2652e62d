// The system's HID device-interface events: a message-only window registered with
// RegisterDeviceNotificationW for the HID interface class receives WM_DEVICECHANGE, and passes
// each arrival and removal on to the framework, which delivers it to the windows registered
// with it.
#include <windows.h>
// After windows.h, which it builds on.
#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "framework/win32/bridge.h"

namespace {

// 4D1E55B2-F16F-11CF-88CB-001111000030, the HID device-interface class.
constexpr GUID kHidClass = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

void Announce(WPARAM event, LPARAM lParam) {
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return;
    }
    const auto* record = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
    constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
    if (record->dbcc_size < kNameOffset) {
        return;
    }
    // The name runs to its terminator, never past the size the record gives.
    const std::size_t room = (record->dbcc_size - kNameOffset) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < room && record->dbcc_name[length] != L'\0') {
        ++length;
    }
    w32::Guid guid;
    static_assert(sizeof guid == sizeof record->dbcc_classguid);
    std::memcpy(&guid, &record->dbcc_classguid, sizeof guid);
    w32::DeviceInterfaceChanged(static_cast<unsigned>(event), guid,
                                std::wstring(record->dbcc_name, length));
}

LRESULT CALLBACK SourceProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE) {
        if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
            Announce(wParam, lParam);
        }
        return TRUE;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

bool w32::StartDeviceSource() {
    static HWND source = nullptr;
    if (source != nullptr) {
        return true;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &SourceProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DravixDeviceSource";
    if (::RegisterClassW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return false;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    const w32::Guid hid = w32::HidInterfaceClass();
    static_assert(sizeof hid == sizeof filter.dbcc_classguid);
    std::memcpy(&filter.dbcc_classguid, &hid, sizeof hid);
    if (::RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE) == nullptr) {
        ::DestroyWindow(window);
        return false;
    }
    source = window;
    return true;
}
