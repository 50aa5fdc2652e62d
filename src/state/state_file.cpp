/*
 * Reads and replaces one small file whole, with one implementation over a Win32 helper and the C++
 * library and another over POSIX calls. A replacement picks a temporary name, writes the contents
 * there in pieces, through the caller's filter if there is one, and moves the result over the
 * target only after the last piece. A read checks kind and size first, then counts the bytes it
 * gets. The only state kept between calls is the counter behind the temporary names.
 */
#include "state/state_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>

#ifdef _WIN32
#include "platform/win32/file_replace.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace state {

namespace {

#ifndef _WIN32
// Reads errno, so it must run before any other call that may change it.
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
    // The suffix goes on the full name, which keeps the temporary in the target's directory: for
    // process 4242 the first name beside "record" is "record.4242.0.tmp".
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
    // Goes on from what was taken, not from what was asked: 10000 bytes go as 4096, 4096 and 1808,
    // but if only 1000 of the first piece are taken, the next starts at byte 1000.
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
    // O_EXCL makes the open fail when the name already exists, even as a link, rather than write
    // into something this call did not create.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "cannot create " + temporary.string() + ": " + Reason();
        return false;
    }
    // For failures while fd is still open. The reason is taken before close and unlink, which may
    // change errno.
    const auto fail = [&](const std::string& what) {
        *error = what + ": " + Reason();
        close(fd);
        unlink(temporary.c_str());
        return false;
    };
    const PieceWrite system = [fd](const char* data, std::size_t size) {
        ssize_t wrote;
        // A signal that arrives before any byte is taken gives EINTR; the same piece is then tried
        // again.
        do {
            wrote = write(fd, data, size);
        } while (wrote < 0 && errno == EINTR);
        return static_cast<long>(wrote);
    };
    std::size_t done = 0;
    while (done < contents.size()) {
        const std::size_t size = std::min(kWritePiece, contents.size() - done);
        // A write that returns zero, or a filter that fails by itself, may set no errno; the
        // message then gives this reason and not a stale one.
        errno = EIO;
        const long wrote = filter ? filter(system, contents.data() + done, size)
                                  : system(contents.data() + done, size);
        if (wrote <= 0) {
            return fail("cannot write " + temporary.string());
        }
        done += static_cast<std::size_t>(wrote);
    }
    // Must come before the rename, or a power cut could leave the target's name on data that never
    // reached the disk.
    if (fsync(fd) != 0) {
        return fail("cannot flush " + temporary.string());
    }
    // A write error may show only here, so the target is still untouched. The fail helper is not
    // used, as it would close the descriptor a second time, when its number may already belong to
    // another thread's file.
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
    // A bare file name has an empty parent path, which open would refuse; the file is then in the
    // current directory.
    if (directory.empty()) {
        directory = ".";
    }
    const int dirFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures here are not reported: the new file is already in place, and a false result
    // promises that the old one is unchanged.
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

#endif

namespace {

std::string TooLarge(const std::filesystem::path& file, std::size_t limit) {
    return file.string() + " holds more than " + std::to_string(limit) +
           " bytes, more than any record this program writes";
}

}  // namespace

#ifdef _WIN32

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t limit,
                                           std::string* error) {
    std::error_code code;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, code);
    // Leaves error alone, so a caller can tell an absent file from a refused one only if the
    // string was empty before the call.
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        *error = file.string() + " is not a regular file";
        return std::nullopt;
    }
    // On failure file_size returns the largest value of its type; testing code keeps that from
    // being reported as a file that is too large.
    if (std::filesystem::file_size(file, code) > limit && !code) {
        *error = TooLarge(file, limit);
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot open " + file.string();
        return std::nullopt;
    }
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, which is the usual case here; only
    // badbit means that reading failed.
    if (in.bad()) {
        *error = "cannot read " + file.string();
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
        *error = TooLarge(file, limit);
        return std::nullopt;
    }
    return text;
}

#else

namespace {

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    return "of an unknown kind";
}

}  // namespace

std::optional<std::string> ReadRegularFile(const std::filesystem::path& file, std::size_t limit,
                                           std::string* error) {
    // Without O_NONBLOCK opening a FIFO waits for a writer that never comes; without
    // O_NOFOLLOW a link would have the record read (and judged) wherever it points.
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        // O_NOFOLLOW gives ELOOP for a link. This and the reason are taken before lstat can change
        // errno.
        const bool link = errno == ELOOP;
        const std::string reason = Reason();
        // A socket does not open at all (ENXIO): what it is says more than the failure. A file
        // that cannot even be looked at (a directory closed to this user) is none: a write
        // says why it is not recorded.
        struct stat status {};
        const bool seen = lstat(file.c_str(), &status) == 0;
        if (!link && !seen) {
            return std::nullopt;
        }
        if (link || !S_ISREG(status.st_mode)) {
            *error = file.string() + " is not a regular file but " +
                     (link ? "a symbolic link" : KindOf(status.st_mode));
        } else {
            *error = "cannot open " + file.string() + ": " + reason;
        }
        return std::nullopt;
    }
    struct stat status {};
    // Asks the open descriptor and not the name, so kind and size belong to the file being read
    // even if the name is replaced meanwhile.
    if (fstat(fd, &status) != 0) {
        *error = "cannot read " + file.string() + ": " + Reason();
        close(fd);
        return std::nullopt;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = file.string() + " is not a regular file but " + KindOf(status.st_mode);
        close(fd);
        return std::nullopt;
    }
    if (status.st_size < 0 || static_cast<std::uintmax_t>(status.st_size) > limit) {
        *error = TooLarge(file, limit);
        close(fd);
        return std::nullopt;
    }
    // The size may change while it is read: one byte more than the limit tells a file that grew
    // past it.
    std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
    std::size_t done = 0;
    // The spare byte lets an unchanged file end without a larger buffer: 10 bytes get a buffer of
    // 11, one read takes 10 and the next returns 0. For a file that grew, the buffer doubles up to
    // limit + 1 bytes; once that is full, the file is known to be too large.
    for (;;) {
        if (done == text.size()) {
            if (text.size() > limit) {
                break;
            }
            text.resize(std::min(limit + 1, text.size() * 2));
        }
        const ssize_t got = read(fd, text.data() + done, text.size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            *error = "cannot read " + file.string() + ": " + Reason();
            close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    if (done > limit) {
        *error = TooLarge(file, limit);
        return std::nullopt;
    }
    text.resize(done);
    return text;
}

#endif

}  // namespace state
