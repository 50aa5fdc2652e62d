/*
 * Converts, compares and extracts device paths as wide text. Paths reach it from two sources: the
 * library's 8-bit string buffers and the device-change records of the platform. Both come out as
 * std::wstring, ready for DevicePathsEqual or, as a map key, DevicePathKey.
 */
#include "device/device_path.h"

#include <cstddef>
#include <cstring>

#include "base/ascii.h"
#include "base/text.h"

namespace {

inline constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);

}  // namespace

bool DevicePathsEqual(const std::wstring& a, const std::wstring& b) {
    return base::EqualsIgnoringAsciiCase(a, b);
}

std::wstring DevicePathKey(const std::wstring& path) {
    std::wstring key = path;
    for (wchar_t& c : key) {
        c = base::AsciiLower(c);
    }
    return key;
}

bool ReadDeviceInterfaceName(const DEV_BROADCAST_HDR* record, std::wstring* name) {
    if (record == nullptr) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    DWORD size = 0;
    // Fields are copied out bytewise, so the record needs no particular alignment.
    std::memcpy(&size, bytes, sizeof size);
    if (size < sizeof(DEV_BROADCAST_HDR)) {
        return false;
    }
    DWORD type = 0;
    std::memcpy(&type, bytes + offsetof(DEV_BROADCAST_HDR, dbch_devicetype), sizeof type);
    // The size must reach at least one character past the name's offset, which also keeps the
    // subtraction below from wrapping.
    if (type != DBT_DEVTYP_DEVICEINTERFACE || size < kNameOffset + sizeof(wchar_t)) {
        return false;
    }
    // Whole characters only: with a 2-byte wchar_t, 5 bytes after the offset give 2, and the odd
    // byte is never read.
    const std::size_t capacity = (size - kNameOffset) / sizeof(wchar_t);
    std::wstring text;
    for (std::size_t i = 0; i < capacity; ++i) {
        wchar_t c = 0;
        std::memcpy(&c, bytes + kNameOffset + i * sizeof(wchar_t), sizeof c);
        if (c == L'\0') {
            *name = std::move(text);
            return true;
        }
        text.push_back(c);
    }
    return false;
}

std::wstring DevicePathFromBuffer(char* buffer, std::size_t length) {
    if (length == 0) {
        return {};
    }
    buffer[length - 1] = '\0';
    return MultiByteToWide(buffer);
}

std::wstring ConnectFailedMessage(const std::wstring& path) {
    static const std::wstring format = L"Failed to connect to %s.";
    std::wstring message = format;
    const std::size_t at = message.find(L"%s");
    // Replaced once and not run through a formatter, so a percent sign in the path stays as it is.
    message.replace(at, 2, path);
    return message;
}
