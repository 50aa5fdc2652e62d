#include "state/state_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include "platform/win32/file_replace.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace state {

namespace {

#ifndef _WIN32
std::string Reason() {
    return std::strerror(errno);
}
#endif

// Unique within the machine: two programs (the service and a user's CLI on the same directory)
// never share one.
std::filesystem::path TemporaryBeside(const std::filesystem::path& file) {
    static std::atomic<unsigned> counter{0};
#ifdef _WIN32
    const unsigned long process = platform::CurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a chain of concatenations in
    // optimised mingw builds.
    std::string suffix = ".";
    suffix += std::to_string(process);
    suffix += '.';
    suffix += std::to_string(counter++);
    suffix += ".tmp";
    std::filesystem::path temporary = file;
    temporary += suffix;
    return temporary;
}

}  // namespace

#ifdef _WIN32

bool ReplaceFile(const std::filesystem::path& file, std::string_view contents, std::string* error,
                 const WriteFilter& filter) {
    const std::filesystem::path temporary = TemporaryBeside(file);
    platform::ReplacingFile out(temporary.wstring());
    if (!out.Open()) {
        *error = "cannot create " + temporary.string() + ": " + out.Problem();
        return false;
    }
    const PieceWrite system = [&out](const char* data, std::size_t size) {
        return out.Write(data, size);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        const std::size_t size = std::min(kWritePiece, contents.size() - done);
        const long wrote = filter ? filter(system, contents.data() + done, size)
                                  : system(contents.data() + done, size);
        if (wrote <= 0) {
            *error = "cannot write " + temporary.string() + ": " + out.Problem();
            out.Discard();
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (!out.CommitOver(file.wstring())) {
        *error = "cannot replace " + file.string() + ": " + out.Problem();
        return false;
    }
    return true;
}

#else

bool ReplaceFile(const std::filesystem::path& file, std::string_view contents, std::string* error,
                 const WriteFilter& filter) {
    const std::filesystem::path temporary = TemporaryBeside(file);
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot create " + temporary.string() + ": " + Reason();
        return false;
    }
    const auto fail = [&](const std::string& what) {
        *error = what + ": " + Reason();
        close(fd);
        unlink(temporary.c_str());
        return false;
    };
    const PieceWrite system = [fd](const char* data, std::size_t size) {
        ssize_t wrote;
        do {
            wrote = write(fd, data, size);
        } while (wrote < 0 && errno == EINTR);
        return static_cast<long>(wrote);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        const std::size_t size = std::min(kWritePiece, contents.size() - done);
        errno = EIO;
        const long wrote = filter ? filter(system, contents.data() + done, size)
                                  : system(contents.data() + done, size);
        if (wrote <= 0) {
            return fail("cannot write " + temporary.string());
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (fsync(fd) != 0) {
        return fail("cannot flush " + temporary.string());
    }
    if (close(fd) != 0) {
        *error = "cannot close " + temporary.string() + ": " + Reason();
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        *error = "cannot rename " + temporary.string() + " to " + file.string() + ": " + Reason();
        unlink(temporary.c_str());
        return false;
    }
    // The rename is in the directory; without this a power cut may still bring back the old
    // record (never a mix of both).
    std::filesystem::path directory = file.parent_path();
    if (directory.empty()) {
        directory = ".";
    }
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

#endif

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, std::string* error) {
    std::error_code code;
    if (!std::filesystem::exists(file, code)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read " + file.string();
        return std::nullopt;
    }
    return text.str();
}

}  // namespace state
