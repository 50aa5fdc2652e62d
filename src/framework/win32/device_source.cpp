// The system's HID device-interface events: a message-only window registered with
// RegisterDeviceNotificationW for the HID interface class receives WM_DEVICECHANGE, and passes
// each arrival and removal on to the framework, which delivers it to the windows registered
// with it.
#include <cstring>

#include "framework/win32/bridge.h"
#include "platform/win32/interface_notification.h"

namespace {

void Announce(WPARAM event, LPARAM lParam) {
    const auto record = platform::ReadInterfaceRecord(lParam);
    if (!record) {
        return;
    }
    w32::Guid guid;
    static_assert(sizeof guid == sizeof record->classGuid);
    std::memcpy(&guid, &record->classGuid, sizeof guid);
    w32::DeviceInterfaceChanged(static_cast<unsigned>(event), guid, record->name);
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

bool w32::StartDeviceSource(const Guid& interfaceClass) {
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
    GUID classGuid;
    static_assert(sizeof classGuid == sizeof interfaceClass);
    std::memcpy(&classGuid, &interfaceClass, sizeof classGuid);
    if (platform::RegisterForInterfaceClass(window, classGuid) == nullptr) {
        ::DestroyWindow(window);
        return false;
    }
    source = window;
    return true;
}
