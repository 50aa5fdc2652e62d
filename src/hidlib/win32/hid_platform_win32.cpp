// The HidPlatform operations over SetupAPI, hid.dll and overlapped file I/O. The only file of the
// library that includes <windows.h>.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0601  // CancelIoEx came with Windows Vista
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <setupapi.h>
#include <winternl.h>  // NTSTATUS, which the HID parser's calls return
// mingw-w64's HID headers declare C functions without a C++ guard of their own.
extern "C" {
#include <hidsdi.h>
}

#include <memory>

#include "hidlib/win32/hid_platform.h"

namespace hidwin {

namespace {

// The casts between char16_t and wchar_t pointers below rely on this; with a wchar_t of another
// size they would misread every path and string.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");

// A PlatformFile is the Windows handle itself under another pointer type, so there is no record to
// look up or free. OpenInterface turns INVALID_HANDLE_VALUE into null, which leaves null as the
// one value for no file.
HANDLE HandleOf(PlatformFile file) {
    return reinterpret_cast<HANDLE>(file);
}

// The result points into the string's own buffer: it is good only while the string lives
// unchanged.
const wchar_t* Wide(const std::u16string& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The longest USB string descriptor holds 126 UTF-16 units; hid.dll also wants its buffer no
// larger than 4093 bytes.
constexpr std::size_t kStringUnits = 256;

// One write under way. Windows keeps using the OVERLAPPED at its address until the write ends, so
// the record lives on the heap and must not move or be freed before then; the file is kept because
// both the result query and the cancel need it.
struct PendingWrite {
    HANDLE file = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped{};
};

PendingWrite* PendingOf(PlatformWrite write) {
    return reinterpret_cast<PendingWrite*>(write);
}

// Turns the end of a write into a WriteProgress. With FALSE for wait the write must already have
// ended, or it would be taken for a failure; with TRUE the call blocks until it has. A cancelled
// write makes GetOverlappedResult fail and so comes out as kFailed.
WriteProgress Finished(PendingWrite& pending, BOOL wait) {
    DWORD written = 0;
    if (GetOverlappedResult(pending.file, &pending.overlapped, &written, wait) == FALSE) {
        return {WriteState::kFailed, 0};
    }
    return {WriteState::kCompleted, written};
}

// Converts in two passes, the first to learn the size and the second to fill the string. One
// character U+00E9 gives 1 byte in code page 1252 and 2 in UTF-8. usedDefault may be null, as a
// UTF-8 conversion requires; otherwise a default character used in either pass makes the result
// none.
std::optional<std::string> Narrow(std::u16string_view text, UINT codePage, DWORD flags,
                                  BOOL* usedDefault) {
    // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here and is
    // a success.
    if (text.empty()) {
        return std::string();
    }
    // An explicit length is passed because a string_view need not end in a terminator; the
    // converted size then counts no terminator either.
    const int units = static_cast<int>(text.size());
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int bytes =
        WideCharToMultiByte(codePage, flags, wide, units, nullptr, 0, nullptr, usedDefault);
    if (bytes <= 0 || (usedDefault != nullptr && *usedDefault != FALSE)) {
        return std::nullopt;
    }
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(codePage, flags, wide, units, narrow.data(), bytes, nullptr,
                            usedDefault) != bytes ||
        (usedDefault != nullptr && *usedDefault != FALSE)) {
        return std::nullopt;
    }
    return narrow;
}

class Win32HidPlatform final : public HidPlatform {
public:
    std::vector<std::u16string> EnumerateInterfaces() override {
        std::vector<std::u16string> paths;
        GUID hidClass;
        HidD_GetHidGuid(&hidClass);
        const HDEVINFO set = SetupDiGetClassDevsW(&hidClass, nullptr, nullptr,
                                                  DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE) {
            return paths;
        }
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof(interfaceData);
        // The enumeration ends at the first index for which the call fails, which is how SetupAPI
        // reports the end of the list.
        for (DWORD index = 0;
             SetupDiEnumDeviceInterfaces(set, nullptr, &hidClass, index, &interfaceData) != FALSE;
             ++index) {
            DWORD required = 0;
            // This call is expected to fail for want of a buffer; only the size it leaves in
            // required matters.
            SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
            // A size of 0, left when the query failed for another reason, or one below the fixed
            // part could not hold the record; that interface is skipped and the rest are still
            // listed.
            if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
                continue;
            }
            // DWORD storage keeps the detail record aligned.
            std::vector<DWORD> storage((required + sizeof(DWORD) - 1) / sizeof(DWORD));
            // The storage is rounded up to whole DWORDs: 205 required bytes give (205 + 3) / 4 =
            // 52 of them, 208 bytes.
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
            // cbSize is the size of the fixed part, which differs between 32 and 64 bits.
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            if (SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr,
                                                 nullptr) == FALSE) {
                continue;
            }
            // Copies the path up to its terminator, since the storage goes at the end of this
            // round.
            paths.emplace_back(reinterpret_cast<const char16_t*>(detail->DevicePath));
        }
        SetupDiDestroyDeviceInfoList(set);
        return paths;
    }

    PlatformFile OpenInterface(const std::u16string& path, FileAccess access) override {
        // Only a kWrite file is opened as overlapped, so StartWrite needs one of those. A kQuery
        // file asks for no rights and serves the synchronous hid.dll queries.
        const bool write = access == FileAccess::kWrite;
        const HANDLE file =
            CreateFileW(Wide(path), write ? GENERIC_WRITE : 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, write ? FILE_FLAG_OVERLAPPED : 0, nullptr);
        if (file == INVALID_HANDLE_VALUE || file == nullptr) {
            return nullptr;
        }
        return reinterpret_cast<PlatformFile>(file);
    }

    bool CloseInterface(PlatformFile file) override { return CloseHandle(HandleOf(file)) != FALSE; }

    bool GetAttributes(PlatformFile file, std::uint16_t* vendorId,
                       std::uint16_t* productId) override {
        HIDD_ATTRIBUTES attributes{};
        // hid.dll reads the structure's size from this field, so it must be set before the call.
        // On failure the caller's two ids stay untouched.
        attributes.Size = sizeof(attributes);
        if (HidD_GetAttributes(HandleOf(file), &attributes) == FALSE) {
            return false;
        }
        *vendorId = attributes.VendorID;
        *productId = attributes.ProductID;
        return true;
    }

    bool GetOutputReportLength(PlatformFile file, std::uint16_t* length) override {
        PHIDP_PREPARSED_DATA preparsed = nullptr;
        if (HidD_GetPreparsedData(HandleOf(file), &preparsed) == FALSE) {
            return false;
        }
        HIDP_CAPS caps{};
        const bool ok = HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS;
        // The preparsed data is a buffer hid.dll allocated; it is freed before the result is
        // looked at, so a failed HidP_GetCaps does not leak it.
        HidD_FreePreparsedData(preparsed);
        if (ok) {
            *length = caps.OutputReportByteLength;
        }
        return ok;
    }

    std::optional<std::u16string> GetString(PlatformFile file, StringKind kind) override {
        wchar_t text[kStringUnits] = {};
        // Of the 512 bytes only 510 are offered, below hid.dll's limit, and the zeroed last unit
        // ends the text even when the device fills the rest.
        const ULONG bytes = sizeof(text) - sizeof(wchar_t);  // the last unit stays the terminator
        BOOLEAN got = FALSE;
        switch (kind) {
            case StringKind::kSerial:
                got = HidD_GetSerialNumberString(HandleOf(file), text, bytes);
                break;
            case StringKind::kProduct:
                got = HidD_GetProductString(HandleOf(file), text, bytes);
                break;
            case StringKind::kManufacturer:
                got = HidD_GetManufacturerString(HandleOf(file), text, bytes);
                break;
        }
        if (got == FALSE) {
            return std::nullopt;
        }
        // Copies up to the first zero unit. A string the device gives as empty is returned as an
        // empty value, which differs from none.
        return std::u16string(reinterpret_cast<const char16_t*>(text));
    }

    std::optional<std::string> ToThreadCodePage(std::u16string_view text) override {
        BOOL usedDefault = FALSE;
        if (std::optional<std::string> narrow =
                Narrow(text, CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, &usedDefault)) {
            return narrow;
        }
        // A thread code page of UTF-8 takes neither that flag nor a default-character report;
        // there only unpaired surrogates cannot be converted, and WC_ERR_INVALID_CHARS refuses
        // them.
        const DWORD error = GetLastError();
        // A default character used means the code page lacks the character, which is final. Only a
        // call refused for its flags or parameters is worth the second try.
        if (!usedDefault && (error == ERROR_INVALID_FLAGS || error == ERROR_INVALID_PARAMETER)) {
            return Narrow(text, CP_THREAD_ACP, WC_ERR_INVALID_CHARS, nullptr);
        }
        return std::nullopt;
    }

    PlatformWrite StartWrite(PlatformFile file, const std::uint8_t* data,
                             std::uint32_t length) override {
        auto pending = std::make_unique<PendingWrite>();
        pending->file = HandleOf(file);
        // A manual-reset event stays signalled after a wait has seen it, so a later
        // GetOverlappedResult that waits on it still finds the write ended.
        pending->overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (pending->overlapped.hEvent == nullptr) {
            return nullptr;
        }
        // TRUE means the write finished at once; it is still reported through the event and the
        // OVERLAPPED, so both outcomes take the same way on. FALSE with ERROR_IO_PENDING means it
        // is under way; any other error means it never started.
        if (WriteFile(pending->file, data, length, nullptr, &pending->overlapped) == FALSE &&
            GetLastError() != ERROR_IO_PENDING) {
            CloseHandle(pending->overlapped.hEvent);
            return nullptr;
        }
        // Ownership passes to the caller's pointer here and comes back in ReleaseWrite.
        return reinterpret_cast<PlatformWrite>(pending.release());
    }

    WriteProgress WaitForWrite(PlatformWrite write, std::uint32_t timeoutMs) override {
        PendingWrite& pending = *PendingOf(write);
        // A failed wait says nothing about the write, so it counts as still under way and is
        // cancelled like one that ran out of time.
        if (WaitForSingleObject(pending.overlapped.hEvent, timeoutMs) != WAIT_OBJECT_0) {
            return {WriteState::kPending, 0};
        }
        // The event is signalled, so the result is there without waiting.
        return Finished(pending, FALSE);
    }

    // CancelIoEx names this one write by its OVERLAPPED and only asks for the cancel; the blocking
    // result query is what guarantees that Windows has let go of the buffer on return.
    WriteProgress CancelWrite(PlatformWrite write) override {
        PendingWrite& pending = *PendingOf(write);
        // Fails with ERROR_NOT_FOUND when the write ended meanwhile; the wait below tells which.
        CancelIoEx(pending.file, &pending.overlapped);
        return Finished(pending, TRUE);
    }

    // Takes the record back and frees it with its event. Called before the write has ended, it
    // would leave Windows writing its status into freed memory.
    void ReleaseWrite(PlatformWrite write) override {
        const std::unique_ptr<PendingWrite> pending(PendingOf(write));
        CloseHandle(pending->overlapped.hEvent);
    }

    GuidFields HidInterfaceClass() override {
        GUID guid;
        HidD_GetHidGuid(&guid);
        GuidFields fields;
        fields.data1 = guid.Data1;
        fields.data2 = guid.Data2;
        fields.data3 = guid.Data3;
        for (std::size_t i = 0; i < fields.data4.size(); ++i) {
            fields.data4[i] = guid.Data4[i];
        }
        return fields;
    }
};

}  // namespace

// The object is made on the first call, which C++ guards against concurrent callers, and it holds
// no state of its own.
HidPlatform& SystemHidPlatform() {
    static Win32HidPlatform platform;
    return platform;
}

}  // namespace hidwin
