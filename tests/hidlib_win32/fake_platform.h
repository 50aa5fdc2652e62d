// A scripted stand-in for SetupAPI and hid.dll behind the Win32 library's HidPlatform seam: a
// list of interfaces with their attributes, capabilities and strings, the outcome of the next
// writes, and a record of what the library did with files and writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hidlib/win32/hid_platform.h"

namespace hidwin {

struct FakeInterface {
    std::u16string path;
    std::uint16_t vendorId = 0x10C4;
    std::uint16_t productId = 0x82CD;
    bool opens = true;            ///< OpenInterface succeeds, for either access
    bool opensForWrite = true;    ///< OpenInterface with kWrite succeeds
    bool attributesFail = false;  ///< GetAttributes fails
    std::optional<std::uint16_t> outputReportLength = 3;  ///< none: the capabilities fail
    std::optional<std::u16string> serial = u"0001";
    std::optional<std::u16string> product = u"Step attenuator";
    std::optional<std::u16string> manufacturer = u"Bench";
};

/// How the next write goes: whether it starts, what waiting for it gives, what cancelling it
/// gives.
struct WriteScript {
    bool starts = true;
    WriteState afterWait = WriteState::kCompleted;
    WriteState afterCancel = WriteState::kFailed;
    std::optional<std::uint32_t> bytesWritten;  ///< of a completed write; none: all of them
};

struct FakeWrite {
    std::u16string path;  ///< of the interface whose file it went to
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> waitTimeouts;
    bool cancelled = false;
    bool released = false;
};

class FakeHidPlatform final : public HidPlatform {
public:
    std::vector<FakeInterface> interfaces;
    WriteScript nextWrite;
    bool closeFails = false;

    // What the library did.
    std::map<PlatformFile, FileAccess> openFiles;  ///< opened and not yet closed
    std::vector<std::pair<std::u16string, FileAccess>> opened;
    std::vector<FakeWrite> writes;
    int enumerations = 0;

    std::vector<std::u16string> EnumerateInterfaces() override;
    PlatformFile OpenInterface(const std::u16string& path, FileAccess access) override;
    bool CloseInterface(PlatformFile file) override;
    bool GetAttributes(PlatformFile file, std::uint16_t* vendorId,
                       std::uint16_t* productId) override;
    bool GetOutputReportLength(PlatformFile file, std::uint16_t* length) override;
    std::optional<std::u16string> GetString(PlatformFile file, StringKind kind) override;
    /// A code page of the first 256 code points, one byte each; nothing above them maps.
    std::optional<std::string> ToThreadCodePage(std::u16string_view text) override;
    PlatformWrite StartWrite(PlatformFile file, const std::uint8_t* data,
                             std::uint32_t length) override;
    WriteProgress WaitForWrite(PlatformWrite write, std::uint32_t timeoutMs) override;
    WriteProgress CancelWrite(PlatformWrite write) override;
    void ReleaseWrite(PlatformWrite write) override;
    GuidFields HidInterfaceClass() override;

private:
    const FakeInterface* InterfaceOf(PlatformFile file) const;
    WriteProgress Scripted(WriteState state, std::size_t write) const;

    std::map<PlatformFile, std::u16string> m_filePaths;
    std::uintptr_t m_nextFile = 0x100;
};

/// The fake the library is linked with in these tests; every test starts from a fresh one.
FakeHidPlatform& Fake();
void ResetFake();

}  // namespace hidwin
