// A file written in full and then moved over another, for records that must survive a crash
// whole. The header is plain, so it links without <windows.h>.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

unsigned long CurrentProcessId();

class ReplacingFile {
public:
    /// The new file's name; it must not exist yet.
    explicit ReplacingFile(std::wstring path);
    /// Discards the file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool Open();
    /// The bytes written, or -1.
    long Write(const char* data, std::size_t size);
    /// Flushes the file to the disk, closes it and moves it over `target`, the move itself
    /// written through before it returns.
    bool CommitOver(const std::wstring& target);
    /// Closes and deletes the new file.
    void Discard();
    /// What the system said of the last failure.
    const std::string& Problem() const { return m_problem; }

private:
    void Fail();

    std::wstring m_path;
    void* m_handle = nullptr;
    bool m_committed = false;
    std::string m_problem;
};

}  // namespace platform
