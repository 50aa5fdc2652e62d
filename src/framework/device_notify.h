// Device-interface notifications: windows register for a device-interface class and receive
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and a
// DEV_BROADCAST_DEVICEINTERFACE_W record, on the GUI thread.
#pragma once

#include <string>

#include "base/win_types.h"

/// Registers `recipient` for the events of the device-interface class that `filter` (a
/// DEV_BROADCAST_DEVICEINTERFACE_W record) names. Null on failure: a null or destroyed window,
/// a filter that is not a device-interface record, or flags other than
/// DEVICE_NOTIFY_WINDOW_HANDLE.
HDEVNOTIFY RegisterDeviceNotification(HWND recipient, const void* filter, DWORD flags);

/// Ends a registration. FALSE for a handle that is not registered.
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

/// Called by the sources of device events (the udev watcher, the bench's device source) on the
/// GUI thread: delivers `event` for the interface `name` of class `classGuid` to every window
/// registered for that class, one at a time.
void AfxBroadcastDeviceInterfaceChange(UINT event, const GUID& classGuid, const std::wstring& name);

/// Starts the platform's own source of HID device-interface events (on Linux, a udev monitor on
/// the hidraw subsystem; on Windows, the system's notifications for the class), announced as of
/// the class `hidInterfaceClass`, which the program hands in. Programs that drive real devices
/// call it once at start. FALSE when the platform offers no such source; the program then runs
/// without device notifications.
BOOL AfxStartSystemDeviceSource(const GUID& hidInterfaceClass);
