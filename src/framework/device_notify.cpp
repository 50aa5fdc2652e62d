#include "framework/device_notify.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/platform.h"

struct HDEVNOTIFY__ {
    HWND recipient;
    GUID classGuid;
};

namespace {

std::vector<std::unique_ptr<HDEVNOTIFY__>>& Registrations() {
    static std::vector<std::unique_ptr<HDEVNOTIFY__>> registrations;
    return registrations;
}

bool IsRegistered(const HDEVNOTIFY__* handle) {
    for (const auto& r : Registrations()) {
        if (r.get() == handle) {
            return true;
        }
    }
    return false;
}

inline constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

}  // namespace

HDEVNOTIFY RegisterDeviceNotification(HWND recipient, const void* filter, DWORD flags) {
    if (recipient == nullptr || !IsWindow(recipient) || filter == nullptr ||
        flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
        return nullptr;
    }
    // The size field is the filter's own statement of how far it reaches, and the only one a
    // caller gives: read it alone, and nothing more unless it covers the fixed part.
    DWORD size = 0;
    std::memcpy(&size, filter, sizeof size);
    if (size < kNameOffset) {
        return nullptr;
    }
    DEV_BROADCAST_DEVICEINTERFACE_W record;
    std::memcpy(&record, filter, kNameOffset);
    if (record.dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return nullptr;
    }
    Registrations().push_back(
        std::make_unique<HDEVNOTIFY__>(HDEVNOTIFY__{recipient, record.dbcc_classguid}));
    return Registrations().back().get();
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    auto& registrations = Registrations();
    for (auto it = registrations.begin(); it != registrations.end(); ++it) {
        if (it->get() == handle) {
            registrations.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

void AfxBroadcastDeviceInterfaceChange(UINT event, const GUID& classGuid,
                                       const std::wstring& name) {
    // The record: the fixed part, then the name with its terminator, its size saying where it
    // ends. Storage of wchar_t keeps the record aligned for its DWORD and GUID fields.
    const std::size_t size = kNameOffset + (name.size() + 1) * sizeof(wchar_t);
    std::vector<wchar_t> storage((size + sizeof(wchar_t) - 1) / sizeof(wchar_t), L'\0');
    auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(storage.data());
    record->dbcc_size = static_cast<DWORD>(size);
    record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    record->dbcc_reserved = 0;
    record->dbcc_classguid = classGuid;
    std::memcpy(reinterpret_cast<char*>(record) + kNameOffset, name.c_str(),
                (name.size() + 1) * sizeof(wchar_t));

    // A recipient may register, unregister or destroy windows while it handles the event (a
    // message box runs a nested loop), so deliver from a snapshot and re-check each entry.
    std::vector<HDEVNOTIFY__*> targets;
    for (const auto& r : Registrations()) {
        if (r->classGuid == classGuid) {
            targets.push_back(r.get());
        }
    }
    for (HDEVNOTIFY__* target : targets) {
        if (IsRegistered(target) && IsWindow(target->recipient)) {
            SendMessage(target->recipient, WM_DEVICECHANGE, event,
                        reinterpret_cast<LPARAM>(record));
        }
    }
}
