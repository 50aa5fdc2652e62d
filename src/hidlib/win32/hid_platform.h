// The few SetupAPI and hid.dll operations the Win32 HID library is built on, in plain types.
// The library's logic calls only these; hid_platform_win32.cpp binds them to Windows, and tests
// bind them to a fake. This header may meet <windows.h>, so it includes only standard headers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hidwin {

/// An open interface file; null stands for none.
using PlatformFile = struct PlatformFileObject*;
/// A write that was started and not yet released.
using PlatformWrite = struct PlatformWriteObject*;

enum class FileAccess {
    kQuery,  ///< no access rights: enough for the attributes, capabilities and strings
    kWrite,  ///< write access for overlapped output reports
};

enum class StringKind { kSerial, kProduct, kManufacturer };

enum class WriteState {
    kPending,    ///< still under way
    kCompleted,  ///< finished; `bytesWritten` says how much went out
    kFailed,     ///< finished with an error
};

struct WriteProgress {
    WriteState state = WriteState::kFailed;
    std::uint32_t bytesWritten = 0;
};

/// A GUID in its four fields, as the platform lays it out.
struct GuidFields {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::array<std::uint8_t, 8> data4{};
};

class HidPlatform {
public:
    virtual ~HidPlatform() = default;

    /// The device paths of the present interfaces of the HID interface class, in the order the
    /// platform lists them. Empty when the platform cannot list them.
    virtual std::vector<std::u16string> EnumerateInterfaces() = 0;

    /// Opens an interface by its path, shared for reading and writing with other openers. Null
    /// when it cannot be opened.
    virtual PlatformFile OpenInterface(const std::u16string& path, FileAccess access) = 0;
    /// Closes a file OpenInterface gave; false when the platform reports an error.
    virtual bool CloseInterface(PlatformFile file) = 0;

    virtual bool GetAttributes(PlatformFile file, std::uint16_t* vendorId,
                               std::uint16_t* productId) = 0;
    /// The output report length from the interface's capabilities, report id byte included.
    virtual bool GetOutputReportLength(PlatformFile file, std::uint16_t* length) = 0;
    /// One of the interface's USB strings; none when the device does not give it.
    virtual std::optional<std::u16string> GetString(PlatformFile file, StringKind kind) = 0;

    /// `text` as 8-bit text in the calling thread's code page; none when a character has no
    /// exact form there (no substitute or look-alike is ever put in its place).
    virtual std::optional<std::string> ToThreadCodePage(std::u16string_view text) = 0;

    /// Starts an overlapped write of `length` bytes of `data`, which must stay valid until the
    /// write is released. Null when it could not be started.
    virtual PlatformWrite StartWrite(PlatformFile file, const std::uint8_t* data,
                                     std::uint32_t length) = 0;
    /// Waits at most `timeoutMs` for the write to end; kPending when it has not.
    virtual WriteProgress WaitForWrite(PlatformWrite write, std::uint32_t timeoutMs) = 0;
    /// Cancels the write and waits until it has ended: cancelled (kFailed), or finished anyway
    /// (kCompleted, with what went out). Never kPending.
    virtual WriteProgress CancelWrite(PlatformWrite write) = 0;
    /// Frees what StartWrite took; only for an ended write.
    virtual void ReleaseWrite(PlatformWrite write) = 0;

    virtual GuidFields HidInterfaceClass() = 0;
};

/// The platform the library runs on: Windows' own in the library's build, a fake in tests.
HidPlatform& SystemHidPlatform();

}  // namespace hidwin
