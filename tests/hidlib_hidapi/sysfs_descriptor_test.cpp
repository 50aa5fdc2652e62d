// Finding and reading a hidraw device's report descriptor in sysfs.
#include "hidlib/hidapi/sysfs_descriptor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the two steps that lead from a hidraw node to its report descriptor: mapping the node's
// name to a path in sysfs, and reading a descriptor file into bytes. The mapping is driven by a
// table of names. The reading tests use files in the temporary directory instead of sysfs, so they
// need no device, and the fixture removes what they create.
struct PathCase {
    std::string name;
    std::string devnode;
    const char* sysfsPath;  // null: no path
};

// A name is accepted only as hidraw followed by digits, with or without the leading /dev/. The
// name becomes part of a path, so anything after the digits, such as a slash or a climb through
// .., must give no path.
const std::vector<PathCase> kPathCases = {
    {"FirstNode", "/dev/hidraw0", "/sys/class/hidraw/hidraw0/device/report_descriptor"},
    {"TwoDigitNode", "/dev/hidraw12", "/sys/class/hidraw/hidraw12/device/report_descriptor"},
    {"BareName", "hidraw3", "/sys/class/hidraw/hidraw3/device/report_descriptor"},
    {"NoNumber", "/dev/hidraw", nullptr},
    {"NumberWithSuffix", "/dev/hidraw1a", nullptr},
    {"OtherDeviceClass", "/dev/usb/hiddev0", nullptr},
    {"TrailingSlash", "/dev/hidraw0/", nullptr},
    {"EscapingName", "/dev/hidraw0/../../etc/passwd", nullptr},
    {"Empty", "", nullptr},
};

class SysfsPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(SysfsPathTest, MapsOnlyHidrawNodes) {
    const std::optional<std::string> path = SysfsReportDescriptorPath(GetParam().devnode);
    if (GetParam().sysfsPath == nullptr) {
        // The message is evaluated only when the check fails, which is when path holds a value to
        // dereference.
        EXPECT_FALSE(path.has_value()) << *path;
    } else {
        EXPECT_EQ(path, std::optional<std::string>(GetParam().sysfsPath));
    }
}

INSTANTIATE_TEST_SUITE_P(Sysfs, SysfsPathTest, testing::ValuesIn(kPathCases),
                         [](const auto& info) { return info.param.name; });

class DescriptorFileTest : public testing::Test {
protected:
    void TearDown() override {
        // Runs after each test, also when it made no file or directory; the calls then fail and
        // their results are ignored.
        std::remove(path_.c_str());
        ::rmdir(directory_.c_str());
    }

    const std::string& Write(const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so the check below also sees a failed flush, and the
        // reader finds the complete file.
        out.close();
        EXPECT_TRUE(out.good()) << path_;
        return path_;
    }

    // The process id keeps test processes running at the same time apart. This member must stay
    // above directory_, which is initialized from it.
    const std::string path_ =
        testing::TempDir() + "hidlib_hidapi_descriptor_" + std::to_string(::getpid());
    const std::string directory_ = path_ + ".d";
};

TEST_F(DescriptorFileTest, ReadsTheWholeFileAcrossReads) {
    // Longer than any descriptor the kernel keeps, so one read cannot take it all.
    std::vector<std::uint8_t> bytes(9000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The first term alone repeats every 256 bytes; adding i / 256 shifts each block, so lost
        // or repeated blocks show. Byte 0 is 0, while byte 256 is 1792 + 1, which is stored as 1.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    EXPECT_EQ(ReadDescriptorFile(Write(bytes)), std::optional(bytes));
}

TEST_F(DescriptorFileTest, AnEmptyFileIsAnEmptyDescriptor) {
    // An empty file gives a present but empty vector, unlike the missing file below, which gives
    // nullopt.
    EXPECT_EQ(ReadDescriptorFile(Write({})), std::optional(std::vector<std::uint8_t>{}));
}

TEST_F(DescriptorFileTest, AMissingFileHasNoDescriptor) {
    EXPECT_FALSE(ReadDescriptorFile(path_ + ".missing").has_value());
}

TEST_F(DescriptorFileTest, ADirectoryCannotBeReadAsOne) {
    // Must succeed, or the read would fail merely because the path is missing. Linux lets a
    // directory be opened for reading and fails only at the read, so this covers an error after a
    // successful open.
    ASSERT_EQ(::mkdir(directory_.c_str(), 0700), 0);
    EXPECT_FALSE(ReadDescriptorFile(directory_).has_value());
}

}  // namespace
