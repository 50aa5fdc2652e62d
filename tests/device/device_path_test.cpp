// Device paths as the window and the server compare them: only A to Z are folded.
#include <gtest/gtest.h>

#include "device/device_path.h"

namespace {

struct PathCase {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
};

class DevicePathComparisonTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(DevicePathComparisonTest, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(DevicePathsEqual(GetParam().a, GetParam().b), GetParam().equal);
    EXPECT_EQ(DevicePathsEqual(GetParam().b, GetParam().a), GetParam().equal);
}

// The server keys its open attenuators by DevicePathKey: two paths must share a key exactly
// when the panel's comparison finds them equal.
TEST_P(DevicePathComparisonTest, KeysAgreeWithTheComparison) {
    EXPECT_EQ(DevicePathKey(GetParam().a) == DevicePathKey(GetParam().b), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Paths, DevicePathComparisonTest,
                         ::testing::Values(PathCase{L"/dev/hidraw3", L"/dev/hidraw3", true},
                                           PathCase{L"\\\\?\\HID#VID_10C4&PID_82CD",
                                                    L"\\\\?\\hid#vid_10c4&pid_82cd", true},
                                           PathCase{L"/dev/HIDRAW3", L"/dev/hidraw4", false},
                                           PathCase{L"/dev/\u00C4", L"/dev/\u00E4", false},
                                           PathCase{L"/dev/hidraw3", L"/dev/hidraw33", false},
                                           PathCase{L"", L"", true}, PathCase{L"[", L"{", false}));

}  // namespace
