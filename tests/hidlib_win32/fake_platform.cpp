/*
 * Answers the library's platform calls from a list of interfaces in memory and records the calls,
 * so that tests can stage failures and check what was done. One global object holds all the state,
 * and SystemHidPlatform returns it, which is how the library reaches the same object as the tests.
 * OpenInterface gives out a file token, which later queries trace to its path and then to the
 * current list, so an interface removed after the open stops answering. StartWrite gives out a
 * second kind of token, which the wait, cancel and release calls turn back into a position in the
 * write record.
 */
#include "hidlib_win32/fake_platform.h"

#include <algorithm>

namespace hidwin {

namespace {

FakeHidPlatform g_fake;

}  // namespace

FakeHidPlatform& Fake() {
    return g_fake;
}

// Assigns over the same object, so references from Fake() stay valid. File tokens start again from
// the same number, so a file left open across a reset could share its token with a new one.
void ResetFake() {
    g_fake = FakeHidPlatform();
}

HidPlatform& SystemHidPlatform() {
    return Fake();
}

std::vector<std::u16string> FakeHidPlatform::EnumerateInterfaces() {
    ++enumerations;
    std::vector<std::u16string> paths;
    for (const FakeInterface& entry : interfaces) {
        paths.push_back(entry.path);
    }
    return paths;
}

// Paths stay in m_filePaths after a close, so the openFiles test is what makes a closed file fail.
// The result points into interfaces and is good until that list changes.
const FakeInterface* FakeHidPlatform::InterfaceOf(PlatformFile file) const {
    const auto path = m_filePaths.find(file);
    if (path == m_filePaths.end() || !openFiles.contains(file)) {
        return nullptr;
    }
    const auto entry = std::find_if(interfaces.begin(), interfaces.end(),
                                    [&](const FakeInterface& e) { return e.path == path->second; });
    return entry == interfaces.end() ? nullptr : &*entry;
}

PlatformFile FakeHidPlatform::OpenInterface(const std::u16string& path, FileAccess access) {
    // Logged before the outcome is known, so refused opens are in the record too.
    opened.emplace_back(path, access);
    const auto entry = std::find_if(interfaces.begin(), interfaces.end(),
                                    [&](const FakeInterface& e) { return e.path == path; });
    if (entry == interfaces.end() || !entry->opens ||
        (access == FileAccess::kWrite && !entry->opensForWrite)) {
        return nullptr;
    }
    const auto file = reinterpret_cast<PlatformFile>(m_nextFile++);
    openFiles[file] = access;
    m_filePaths[file] = path;
    return file;
}

bool FakeHidPlatform::CloseInterface(PlatformFile file) {
    // The file is forgotten before closeFails is considered, so a staged failure still leaves it
    // closed. Closing it again returns false.
    const bool known = openFiles.erase(file) == 1;
    return known && !closeFails;
}

bool FakeHidPlatform::GetAttributes(PlatformFile file, std::uint16_t* vendorId,
                                    std::uint16_t* productId) {
    const FakeInterface* entry = InterfaceOf(file);
    if (entry == nullptr || entry->attributesFail) {
        return false;
    }
    *vendorId = entry->vendorId;
    *productId = entry->productId;
    return true;
}

bool FakeHidPlatform::GetOutputReportLength(PlatformFile file, std::uint16_t* length) {
    const FakeInterface* entry = InterfaceOf(file);
    // Tests for a missing length, not for zero: a length of 0 is reported as a success.
    if (entry == nullptr || !entry->outputReportLength) {
        return false;
    }
    *length = *entry->outputReportLength;
    return true;
}

std::optional<std::u16string> FakeHidPlatform::GetString(PlatformFile file, StringKind kind) {
    const FakeInterface* entry = InterfaceOf(file);
    if (entry == nullptr) {
        return std::nullopt;
    }
    switch (kind) {
        case StringKind::kSerial:
            return entry->serial;
        case StringKind::kProduct:
            return entry->product;
        case StringKind::kManufacturer:
            return entry->manufacturer;
    }
    return std::nullopt;
}

std::optional<std::string> FakeHidPlatform::ToThreadCodePage(std::u16string_view text) {
    std::string narrow;
    for (const char16_t unit : text) {
        if (unit > 0xFF) {
            return std::nullopt;
        }
        narrow.push_back(static_cast<char>(unit));
    }
    return narrow;
}

PlatformWrite FakeHidPlatform::StartWrite(PlatformFile file, const std::uint8_t* data,
                                          std::uint32_t length) {
    // A write that does not start leaves no entry in the record.
    if (!nextWrite.starts || !openFiles.contains(file)) {
        return nullptr;
    }
    FakeWrite write;
    write.path = m_filePaths[file];
    // Copied, so the record outlives the caller's buffer.
    write.bytes.assign(data, data + length);
    writes.push_back(write);
    // The token is the write's position plus one, so that it is never null.
    return reinterpret_cast<PlatformWrite>(writes.size());
}

// Just a completed write has a byte count. Three bytes give 3 by default, or 2 if the script sets
// bytesWritten to 2, which stages a short write.
WriteProgress FakeHidPlatform::Scripted(WriteState state, std::size_t write) const {
    if (state != WriteState::kCompleted) {
        return {state, 0};
    }
    const auto whole = static_cast<std::uint32_t>(writes[write].bytes.size());
    return {state, nextWrite.bytesWritten.value_or(whole)};
}

WriteProgress FakeHidPlatform::WaitForWrite(PlatformWrite write, std::uint32_t timeoutMs) {
    // Undoes the plus one of StartWrite: token 1 is entry 0. A null token must not be passed.
    const std::size_t index = reinterpret_cast<std::size_t>(write) - 1;
    writes[index].waitTimeouts.push_back(timeoutMs);
    return Scripted(nextWrite.afterWait, index);
}

WriteProgress FakeHidPlatform::CancelWrite(PlatformWrite write) {
    const std::size_t index = reinterpret_cast<std::size_t>(write) - 1;
    writes[index].cancelled = true;
    // The script may say kCompleted here, for a write that finished before the cancel took hold.
    return Scripted(nextWrite.afterCancel, index);
}

void FakeHidPlatform::ReleaseWrite(PlatformWrite write) {
    // Marks the entry but keeps it, since removing it would shift the positions that other tokens
    // stand for.
    writes[reinterpret_cast<std::size_t>(write) - 1].released = true;
}

GuidFields FakeHidPlatform::HidInterfaceClass() {
    return {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}

}  // namespace hidwin
