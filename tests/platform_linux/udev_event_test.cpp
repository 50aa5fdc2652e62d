#include "platform/linux/udev_event.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <optional>
#include <string>

#include "base/text.h"

namespace {

using platform::DeviceInterfaceChange;
using platform::TranslateUdevEvent;

struct Case {
    const char* label;
    const char* action;
    const char* subsystem;
    const char* devnode;
    std::optional<DeviceInterfaceChange> expected;
};

const std::array kCases = {
    Case{"AddGivesArrival", "add", "hidraw", "/dev/hidraw3",
         DeviceInterfaceChange{DBT_DEVICEARRIVAL, L"/dev/hidraw3"}},
    Case{"RemoveGivesRemoveComplete", "remove", "hidraw", "/dev/hidraw0",
         DeviceInterfaceChange{DBT_DEVICEREMOVECOMPLETE, L"/dev/hidraw0"}},
    Case{"ChangeIsIgnored", "change", "hidraw", "/dev/hidraw3", std::nullopt},
    Case{"BindIsIgnored", "bind", "hidraw", "/dev/hidraw3", std::nullopt},
    Case{"UnbindIsIgnored", "unbind", "hidraw", "/dev/hidraw3", std::nullopt},
    Case{"NullActionIsIgnored", nullptr, "hidraw", "/dev/hidraw3", std::nullopt},
    Case{"UsbSubsystemIsIgnored", "add", "usb", "/dev/bus/usb/001/004", std::nullopt},
    Case{"HidParentIsIgnored", "add", "hid", "/dev/hidraw3", std::nullopt},
    Case{"LongerSubsystemIsIgnored", "add", "hidraw2", "/dev/hidraw3", std::nullopt},
    Case{"NullSubsystemIsIgnored", "add", nullptr, "/dev/hidraw3", std::nullopt},
    Case{"EmptyDevnodeIsIgnored", "add", "hidraw", "", std::nullopt},
    Case{"MissingDevnodeIsIgnored", "remove", "hidraw", nullptr, std::nullopt},
    // The name must be what the HID library's path converts to, byte for byte, or a window
    // cannot tell that the removed node is the device it has open.
    Case{"Utf8DevnodeIsDecoded", "add", "hidraw", "/dev/hidraw-\xc3\xa9t\xc3\xa9",
         DeviceInterfaceChange{DBT_DEVICEARRIVAL, L"/dev/hidraw-\u00e9t\u00e9"}},
};

// The program runs under the user's locale; UTF-8 is what Debian gives it.
class Utf8LocaleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { std::setlocale(LC_ALL, "C.UTF-8"); }
    static void TearDownTestSuite() { std::setlocale(LC_ALL, "C"); }
};

class TranslateUdevEventTest : public Utf8LocaleTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TranslateUdevEventTest, GivesTheRecordOrNothing) {
    const Case& c = GetParam();
    const auto change = TranslateUdevEvent(c.action, c.subsystem, c.devnode);
    ASSERT_EQ(change.has_value(), c.expected.has_value());
    if (change) {
        EXPECT_EQ(change->event, c.expected->event);
        EXPECT_EQ(change->name, c.expected->name);
    }
}

// A byte that the locale cannot decode is escaped the way the HID library's paths escape it.
TEST_F(Utf8LocaleTest, UndecodableByteConvertsAsDevicePathsDo) {
    const char* devnode = "/dev/hid\xffraw1";
    const auto change = TranslateUdevEvent("remove", "hidraw", devnode);
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->name, MultiByteToWide(devnode));
    EXPECT_EQ(change->name.size(), std::strlen(devnode));
}

INSTANTIATE_TEST_SUITE_P(Events, TranslateUdevEventTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
