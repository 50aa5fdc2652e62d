/*
 * Finds and reads a hidraw device's report descriptor through sysfs. The two functions are used in
 * turn: one turns a devnode into a path, the other reads that file to its end. Both answer with
 * nullopt on failure and share no state.
 */
#include "hidlib/hidapi/sysfs_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace {

constexpr std::string_view kDevnodePrefix = "hidraw";

// The kernel keeps report descriptors of at most this size, so one read normally takes it
// whole; a longer file is still read to its end.
constexpr std::size_t kReadChunk = 4096;

bool IsHidrawName(std::string_view name) {
    if (!name.starts_with(kDevnodePrefix) || name.size() == kDevnodePrefix.size()) {
        return false;
    }
    // Digits only: "hidraw12" passes, while "hidraw1a" and "hidraw-1" do not.
    for (const char c : name.substr(kDevnodePrefix.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        // A failed open leaves -1 here, which there is nothing to close.
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<std::string> SysfsReportDescriptorPath(std::string_view devnode) {
    // Only the last component counts, so "/dev/hidraw3" and "hidraw3" give the same path, and a
    // trailing slash leaves an empty name, which is refused.
    const std::size_t slash = devnode.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? devnode : devnode.substr(slash + 1);
    if (!IsHidrawName(name)) {
        return std::nullopt;
    }
    std::string path = "/sys/class/hidraw/";
    path += name;
    path += "/device/report_descriptor";
    return path;
}

std::optional<std::vector<std::uint8_t>> ReadDescriptorFile(const std::string& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    for (;;) {
        const std::size_t filled = bytes.size();
        bytes.resize(filled + kReadChunk);
        const ssize_t got = ::read(file.get(), bytes.data() + filled, kReadChunk);
        if (got < 0 && errno == EINTR) {
            // Drops the unfilled chunk, or the retry would append after a run of zeros.
            bytes.resize(filled);
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        // A 100-byte file goes from 4096 bytes to 100, then 4196, and back to 100 when the next
        // read returns 0.
        bytes.resize(filled + static_cast<std::size_t>(got));
        if (got == 0) {
            return bytes;
        }
    }
}
