/*
 * Creates a file, takes its bytes in pieces, and on commit moves it over the target, whose old
 * contents stay until that move. m_handle is set only while this object holds the file open, so
 * Discard leaves alone a file that made CREATE_NEW fail.
 */
#include "platform/win32/file_replace.h"

#include <windows.h>

namespace platform {

unsigned long CurrentProcessId() {
    return GetCurrentProcessId();
}

ReplacingFile::ReplacingFile(std::wstring path) : m_path(std::move(path)) {}

ReplacingFile::~ReplacingFile() {
    if (!m_committed) {
        Discard();
    }
}

void ReplacingFile::Fail() {
    m_problem = "system error " + std::to_string(GetLastError());
}

bool ReplacingFile::Open() {
    HANDLE handle = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Fail();
        return false;
    }
    m_handle = handle;
    return true;
}

long ReplacingFile::Write(const char* data, std::size_t size) {
    DWORD wrote = 0;
    // Caps one call at 1 GiB, which also fits a 32-bit long: for 0x50000000 bytes it asks for
    // 0x40000000, and the caller must send the rest.
    const DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (m_handle == nullptr || !WriteFile(m_handle, data, ask, &wrote, nullptr)) {
        Fail();
        return -1;
    }
    return static_cast<long>(wrote);
}

bool ReplacingFile::CommitOver(const std::wstring& target) {
    if (m_handle == nullptr) {
        return false;
    }
    const bool flushed = FlushFileBuffers(m_handle) != 0;
    if (!flushed) {
        Fail();
    }
    // The handle was opened with no sharing, so the move and the delete need it closed first.
    CloseHandle(m_handle);
    m_handle = nullptr;
    if (!flushed) {
        DeleteFileW(m_path.c_str());
        return false;
    }
    if (!MoveFileExW(m_path.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Fail();
        DeleteFileW(m_path.c_str());
        return false;
    }
    m_committed = true;
    return true;
}

void ReplacingFile::Discard() {
    if (m_handle != nullptr) {
        CloseHandle(m_handle);
        m_handle = nullptr;
        DeleteFileW(m_path.c_str());
    }
}

}  // namespace platform
