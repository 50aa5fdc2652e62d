// Device-change records and registration filters as bytes, each at the very end of an
// allocation of exactly its size.
//
// A record or filter states its own size in its first four bytes; a caller never hands one
// shorter than that field, and its size never claims more than it holds, so the target makes the
// size truthful (at most the bytes given) and AddressSanitizer reports any byte read beyond.
// Reading a record must give the name exactly when the record is a device-interface record with
// a terminated name inside its size. Registering a filter must succeed exactly when it is a
// whole device-interface record, and the window must then receive, for its class only, records
// that read back as the broadcast name.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "device/device_path.h"
#include "fake_window.h"
#include "framework/device_notify.h"
#include "fuzz_check.h"

namespace {

constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

DWORD Field(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The bytes with a size field that claims no more than they hold.
std::vector<std::uint8_t> Truthful(std::vector<std::uint8_t> bytes) {
    const DWORD size = std::min<DWORD>(Field(bytes, 0), static_cast<DWORD>(bytes.size()));
    std::memcpy(bytes.data(), &size, sizeof size);
    return bytes;
}

std::optional<std::wstring> ExpectedName(const std::vector<std::uint8_t>& bytes) {
    const DWORD size = Field(bytes, 0);
    if (size < kNameOffset + sizeof(wchar_t) || Field(bytes, 4) != DBT_DEVTYP_DEVICEINTERFACE) {
        return std::nullopt;
    }
    std::wstring name;
    for (std::size_t at = kNameOffset; at + sizeof(wchar_t) <= size; at += sizeof(wchar_t)) {
        const auto c = static_cast<wchar_t>(Field(bytes, at));
        if (c == L'\0') {
            return name;
        }
        name.push_back(c);
    }
    return std::nullopt;
}

void CheckRecord(const std::vector<std::uint8_t>& bytes) {
    const auto block = fuzz::ExactCopy(bytes.data(), bytes.size());
    std::wstring name = L"unchanged";
    const bool read =
        ReadDeviceInterfaceName(reinterpret_cast<const DEV_BROADCAST_HDR*>(block.get()), &name);
    const auto expected = ExpectedName(bytes);
    FUZZ_CHECK(read == expected.has_value());
    FUZZ_CHECK(name == (read ? *expected : L"unchanged"));
}

struct Received {
    UINT event;
    DWORD size;
    std::optional<std::wstring> name;
};

void CheckFilter(const std::vector<std::uint8_t>& bytes, DWORD flags, const std::wstring& name) {
    const auto block = fuzz::ExactCopy(bytes.data(), bytes.size());
    HDEVNOTIFY handle = RegisterDeviceNotification(fuzz::kWindow, block.get(), flags);
    const bool whole = Field(bytes, 0) >= kNameOffset;
    const bool expected = whole && Field(bytes, 4) == DBT_DEVTYP_DEVICEINTERFACE &&
                          flags == DEVICE_NOTIFY_WINDOW_HANDLE;
    FUZZ_CHECK((handle != nullptr) == expected);
    if (handle == nullptr) {
        return;
    }

    GUID classGuid;
    std::memcpy(&classGuid,
                bytes.data() + offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid),
                sizeof classGuid);
    std::vector<Received> received;
    fuzz::g_windowReceives = [&](UINT message, WPARAM event, LPARAM record) {
        FUZZ_CHECK(message == WM_DEVICECHANGE);
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(record);
        std::wstring read;
        received.push_back(
            {static_cast<UINT>(event), header->dbch_size,
             ReadDeviceInterfaceName(header, &read) ? std::optional(read) : std::nullopt});
    };
    GUID other = classGuid;
    other.Data4[7] ^= 0x5A;
    AfxBroadcastDeviceInterfaceChange(DBT_DEVICEREMOVECOMPLETE, other, name);
    AfxBroadcastDeviceInterfaceChange(DBT_DEVICEARRIVAL, classGuid, name);
    fuzz::g_windowReceives = nullptr;

    FUZZ_CHECK(received.size() == 1);
    FUZZ_CHECK(received[0].event == DBT_DEVICEARRIVAL);
    FUZZ_CHECK(received[0].size == kNameOffset + (name.size() + 1) * sizeof(wchar_t));
    FUZZ_CHECK(received[0].name == name);
    FUZZ_CHECK(UnregisterDeviceNotification(handle) == TRUE);
    FUZZ_CHECK(UnregisterDeviceNotification(handle) == FALSE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const std::uint8_t mode = in.Byte();
    const DWORD flags = (mode & 0x80) != 0 ? in.Byte() : DEVICE_NOTIFY_WINDOW_HANDLE;
    std::vector<std::uint8_t> bytes;
    while (!in.empty()) {
        bytes.push_back(in.Byte());
    }
    if (bytes.size() < sizeof(DWORD)) {
        return 0;  // not even the size field: no caller hands that
    }
    bytes = Truthful(std::move(bytes));
    if ((mode & 1) == 0) {
        CheckRecord(bytes);
    } else {
        // The name to broadcast: any characters but zero, from the filter's own bytes.
        std::wstring name;
        for (const std::uint8_t b : bytes) {
            if (b != 0) {
                name.push_back(static_cast<wchar_t>(b * 0x101));
            }
        }
        CheckFilter(bytes, flags, name);
    }
    return 0;
}
