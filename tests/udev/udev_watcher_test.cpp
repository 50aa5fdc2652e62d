// Drives the watcher with messages in the udev daemon's netlink format, sent from this process.
// Each test program runs in a network namespace of its own, so the messages reach only its own
// sockets and never another program on the machine.
#include "framework/qt/udev/udev_watcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The udev daemon's broadcast group and message header (libudev's monitor format, version
// 0xfeedcafe). The hashes let the monitor's socket filter drop other subsystems in the kernel.
constexpr std::uint32_t kUdevGroup = 2;
constexpr std::uint32_t kMonitorMagic = 0xfeedcafe;

struct MonitorHeader {
    char prefix[8];
    std::uint32_t magic;
    std::uint32_t header_size;
    std::uint32_t properties_off;
    std::uint32_t properties_len;
    std::uint32_t filter_subsystem_hash;
    std::uint32_t filter_devtype_hash;
    std::uint32_t filter_tag_bloom_hi;
    std::uint32_t filter_tag_bloom_lo;
};

std::uint32_t MurmurHash2(const std::string& text) {
    constexpr std::uint32_t m = 0x5bd1e995;
    std::size_t len = text.size();
    std::uint32_t h = static_cast<std::uint32_t>(len);
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (; len >= 4; data += 4, len -= 4) {
        std::uint32_t k = 0;
        std::memcpy(&k, data, 4);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h = (h * m) ^ k;
    }
    switch (len) {
        case 3:
            h ^= static_cast<std::uint32_t>(data[2]) << 16;
            [[fallthrough]];
        case 2:
            h ^= static_cast<std::uint32_t>(data[1]) << 8;
            [[fallthrough]];
        case 1:
            h ^= data[0];
            h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

// Plays the udev daemon: broadcasts device events to the udev group.
class FakeUdevDaemon {
public:
    FakeUdevDaemon() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT)) {}
    ~FakeUdevDaemon() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    FakeUdevDaemon(const FakeUdevDaemon&) = delete;
    FakeUdevDaemon& operator=(const FakeUdevDaemon&) = delete;

    bool Send(const std::string& action, const std::string& subsystem, const std::string& devnode) {
        static std::uint64_t seqnum = 0;
        const std::string name = devnode.empty() ? "node" : devnode.substr(devnode.rfind('/') + 1);
        std::string properties;
        for (const std::string& p :
             {"ACTION=" + action, "DEVPATH=/devices/virtual/" + subsystem + "/" + name,
              "SUBSYSTEM=" + subsystem, "SEQNUM=" + std::to_string(++seqnum)}) {
            properties.append(p).push_back('\0');
        }
        if (!devnode.empty()) {
            properties.append("DEVNAME=" + devnode).push_back('\0');
        }
        MonitorHeader header{};
        std::memcpy(header.prefix, "libudev", 8);
        header.magic = htonl(kMonitorMagic);
        header.header_size = sizeof header;
        header.properties_off = sizeof header;
        header.properties_len = static_cast<std::uint32_t>(properties.size());
        header.filter_subsystem_hash = htonl(MurmurHash2(subsystem));

        std::string message(reinterpret_cast<const char*>(&header), sizeof header);
        message += properties;
        sockaddr_nl group{};
        group.nl_family = AF_NETLINK;
        group.nl_groups = kUdevGroup;
        // A multicast send reports ECONNREFUSED when no socket is listening; the message went.
        const auto sent = sendto(fd_, message.data(), message.size(), 0,
                                 reinterpret_cast<const sockaddr*>(&group), sizeof group);
        return sent == static_cast<ssize_t>(message.size()) || (sent < 0 && errno == ECONNREFUSED);
    }

private:
    int fd_;
};

// libudev subscribes a monitor to the udev group only where udev runs or /dev is a devtmpfs
// (elsewhere the daemon's broadcasts are the host's, not this system's).
bool MonitorJoinsUdevGroup() {
    if (access("/run/udev/control", F_OK) == 0) {
        return true;
    }
    std::ifstream mounts("/proc/self/mounts");
    std::string source, target, type, rest;
    while (mounts >> source >> target >> type && std::getline(mounts, rest)) {
        if (target == "/dev" && type == "devtmpfs") {
            return true;
        }
    }
    return false;
}

struct Record {
    UINT event;
    std::wstring name;
    bool operator==(const Record&) const = default;
};

class UdevWatcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        isolated_ = unshare(CLONE_NEWNET) == 0;
        joins_ = MonitorJoinsUdevGroup();
    }

    void SetUp() override {
        if (!isolated_) {
            GTEST_SKIP() << "no network namespace of our own (needs CAP_SYS_ADMIN); broadcasting "
                            "udev messages would reach the machine's other programs";
        }
        if (!joins_) {
            GTEST_SKIP() << "libudev keeps monitors out of the udev group here (no udev, /dev "
                            "not a devtmpfs)";
        }
        watcher_ = UdevWatcher::Create(
            [this](UINT event, const std::wstring& name) {
                records_.push_back({event, name});
            },
            platform::UdevEventSource::kDaemon);
        ASSERT_NE(watcher_, nullptr);
    }

    bool WaitForRecords(std::size_t count) {
        return QTest::qWaitFor([&] { return records_.size() >= count; }, 10000);
    }

    static bool isolated_;
    static bool joins_;
    FakeUdevDaemon daemon_;
    std::vector<Record> records_;
    std::unique_ptr<UdevWatcher> watcher_;
};

bool UdevWatcherTest::isolated_ = false;
bool UdevWatcherTest::joins_ = false;

TEST_F(UdevWatcherTest, DeliversHidrawArrivalAndRemovalOnly) {
    ASSERT_TRUE(daemon_.Send("add", "input", "/dev/input/event4"));
    ASSERT_TRUE(daemon_.Send("change", "hidraw", "/dev/hidraw5"));
    ASSERT_TRUE(daemon_.Send("add", "hidraw", "/dev/hidraw5"));
    ASSERT_TRUE(daemon_.Send("add", "hidraw", ""));
    ASSERT_TRUE(daemon_.Send("remove", "hidraw", "/dev/hidraw5"));

    // The ignored messages went first: once the last one is in, the earlier ones were seen too.
    ASSERT_TRUE(WaitForRecords(2));
    const std::vector<Record> expected = {{DBT_DEVICEARRIVAL, L"/dev/hidraw5"},
                                          {DBT_DEVICEREMOVECOMPLETE, L"/dev/hidraw5"}};
    EXPECT_EQ(records_, expected);
}

TEST_F(UdevWatcherTest, DeliversNothingAfterDestruction) {
    ASSERT_TRUE(daemon_.Send("add", "hidraw", "/dev/hidraw1"));
    watcher_.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(records_.empty());

    // A watcher started afterwards gets what comes from then on.
    watcher_ = UdevWatcher::Create(
        [this](UINT event, const std::wstring& name) {
            records_.push_back({event, name});
        },
        platform::UdevEventSource::kDaemon);
    ASSERT_NE(watcher_, nullptr);
    ASSERT_TRUE(daemon_.Send("remove", "hidraw", "/dev/hidraw2"));
    ASSERT_TRUE(WaitForRecords(1));
    EXPECT_EQ(records_, (std::vector<Record>{{DBT_DEVICEREMOVECOMPLETE, L"/dev/hidraw2"}}));
}

// Where no daemon runs nothing is sent to the daemon's group; a watcher of the kernel's events
// must not be one that waits there.
TEST_F(UdevWatcherTest, KernelSourceDoesNotListenToTheDaemonsGroup) {
    std::vector<Record> kernelRecords;
    const auto kernelWatcher = UdevWatcher::Create(
        [&](UINT event, const std::wstring& name) {
            kernelRecords.push_back({event, name});
        },
        platform::UdevEventSource::kKernel);
    ASSERT_NE(kernelWatcher, nullptr);
    ASSERT_TRUE(daemon_.Send("add", "hidraw", "/dev/hidraw7"));
    ASSERT_TRUE(WaitForRecords(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(kernelRecords.empty());
}

// The system's source is the daemon's where one runs; where none runs the watcher follows the
// kernel and says so, once however many watchers start.
TEST_F(UdevWatcherTest, SystemSourceFollowsTheDaemonCheckAndSaysSoOnce) {
    const bool daemonRuns = platform::SystemUdevEventSource() == platform::UdevEventSource::kDaemon;
    std::vector<Record> systemRecords;
    ::testing::internal::CaptureStderr();
    auto first = UdevWatcher::Create([&](UINT event, const std::wstring& name) {
        systemRecords.push_back({event, name});
    });
    auto second = UdevWatcher::Create([](UINT, const std::wstring&) {});
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(said, daemonRuns ? "" : std::string(platform::kNoUdevDaemonNotice) + "\n");

    ASSERT_TRUE(daemon_.Send("remove", "hidraw", "/dev/hidraw8"));
    ASSERT_TRUE(WaitForRecords(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(systemRecords.size(), daemonRuns ? 1u : 0u);
}

}  // namespace
