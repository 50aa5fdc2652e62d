// Whether a udev daemon runs, as the watcher asks it: by the daemon's control socket. The test
// program runs in a mount namespace of its own with a /run of its own, so the socket it binds
// there is seen by nothing else on the machine, and a daemon of the machine's is not seen here.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/linux/udev_monitor.h"

namespace {

constexpr char kControlSocket[] = "/run/udev/control";

class UdevDaemonCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolated_ = unshare(CLONE_NEWNS) == 0 &&
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                    mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0 &&
                    mkdir("/run/udev", 0755) == 0;
    }

    void SetUp() override {
        if (!isolated_) {
            GTEST_SKIP() << "no mount namespace of our own (needs CAP_SYS_ADMIN); the machine's "
                            "/run must not be touched";
        }
    }

    static bool isolated_;
};

bool UdevDaemonCheckTest::isolated_ = false;

// Binds and listens at `path`, as the daemon does, until destroyed.
class ListeningSocket {
public:
    explicit ListeningSocket(const char* path)
        : path_(path), fd_(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 &&
                     bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     listen(fd_, 1) == 0;
    }
    ~ListeningSocket() {
        if (fd_ >= 0) {
            close(fd_);
        }
        unlink(path_);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool Listening() const { return listening_; }

private:
    const char* path_;
    int fd_;
    bool listening_ = false;
};

TEST_F(UdevDaemonCheckTest, TheDaemonsEventsExactlyWhileItsControlSocketExists) {
    EXPECT_EQ(platform::SystemUdevEventSource(), platform::UdevEventSource::kKernel)
        << "before the daemon";
    {
        const ListeningSocket daemon(kControlSocket);
        ASSERT_TRUE(daemon.Listening());
        EXPECT_EQ(platform::SystemUdevEventSource(), platform::UdevEventSource::kDaemon)
            << "while it listens";
    }
    EXPECT_EQ(platform::SystemUdevEventSource(), platform::UdevEventSource::kKernel)
        << "after it went away";
}

}  // namespace
