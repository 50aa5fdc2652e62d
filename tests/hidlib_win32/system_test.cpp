// The library over the real SetupAPI and hid.dll, on a machine without an attenuator (wine lists
// its own virtual HID mouse and keyboard): enumeration, strings and opens up to the device.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/hid_device.h"
#include "framework/device_notify.h"
#include "hidlib/win32/hid_platform.h"

namespace hidwin {
namespace {

struct ListedInterface {
    std::u16string path;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t outputReportLength = 0;
};

// The listed interfaces whose attributes and capabilities can be read without access rights.
std::vector<ListedInterface> ReadableInterfaces() {
    HidPlatform& platform = SystemHidPlatform();
    std::vector<ListedInterface> readable;
    for (const std::u16string& path : platform.EnumerateInterfaces()) {
        const PlatformFile file = platform.OpenInterface(path, FileAccess::kQuery);
        if (file == nullptr) {
            continue;
        }
        ListedInterface entry{path};
        if (platform.GetAttributes(file, &entry.vendorId, &entry.productId) &&
            platform.GetOutputReportLength(file, &entry.outputReportLength)) {
            readable.push_back(entry);
        }
        EXPECT_TRUE(platform.CloseInterface(file));
    }
    return readable;
}

// Wine plugs its virtual mouse and keyboard in a while after the prefix boots, and their
// interfaces are listed before they open; on a loaded machine that may outlast the session
// script's wait. The first test waits for them (at most a minute) rather than failing early.
std::vector<ListedInterface> ReadableInterfacesOnceThere() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<ListedInterface> interfaces = ReadableInterfaces();
    while (interfaces.empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        interfaces = ReadableInterfaces();
    }
    return interfaces;
}

TEST(SystemEnumeration, ListsTheMachinesHidInterfacesByTheirDevicePaths) {
    const std::vector<ListedInterface> interfaces = ReadableInterfacesOnceThere();
    ASSERT_FALSE(interfaces.empty()) << "wine and Windows both present some HID interface";
    for (const ListedInterface& entry : interfaces) {
        const std::optional<std::string> path = SystemHidPlatform().ToThreadCodePage(entry.path);
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->rfind("\\\\?\\", 0), 0u) << *path;
    }
}

TEST(SystemEnumeration, FindsNoAttenuatorAndFailsEveryIndexCall) {
    ASSERT_EQ(HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid), 0u);
    char buffer[kStringBufferLength] = "untouched";
    EXPECT_NE(HidDevice_GetHidString(0, kAttenuatorVid, kAttenuatorPid, kPathString, buffer,
                                     kStringBufferLength),
              kHidSuccess);
    EXPECT_STREQ(buffer, "untouched");
    DeviceHandle handle = nullptr;
    EXPECT_NE(HidDevice_Open(&handle, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(HidDevice_IsOpened(handle), FALSE);
    EXPECT_NE(HidDevice_GetString(handle, kPathString, buffer, kStringBufferLength), kHidSuccess);
    EXPECT_NE(HidDevice_Close(handle), kHidSuccess);
}

TEST(SystemEnumeration, CountsOtherDevicesByTheirIdsAndOpensOnlyThoseWithOutputReports) {
    for (const ListedInterface& entry : ReadableInterfaces()) {
        SCOPED_TRACE(testing::Message() << std::hex << entry.vendorId << ":" << entry.productId);
        ASSERT_GE(HidDevice_GetNumHidDevices(entry.vendorId, entry.productId), 1u);
        char path[kStringBufferLength];
        ASSERT_EQ(HidDevice_GetHidString(0, entry.vendorId, entry.productId, kPathString, path,
                                         kStringBufferLength),
                  kHidSuccess);
        EXPECT_EQ(std::string(path).rfind("\\\\?\\", 0), 0u) << path;

        DeviceHandle handle = nullptr;
        const HidStatus status = HidDevice_Open(&handle, 0, entry.vendorId, entry.productId, 512);
        if (entry.outputReportLength == 0) {
            // wine's virtual mouse and keyboard take no output report: they cannot be commanded.
            EXPECT_NE(status, kHidSuccess);
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(HidDevice_IsOpened(handle), FALSE);
        } else if (status == kHidSuccess) {
            EXPECT_EQ(HidDevice_IsOpened(handle), TRUE);
            EXPECT_GT(HidDevice_GetOutputReportBufferLength(handle), 0);
            EXPECT_EQ(HidDevice_Close(handle), kHidSuccess);
        } else {
            EXPECT_EQ(handle, nullptr) << "a device another program holds exclusively";
        }
    }
}

TEST(SystemPlatform, AnUnknownPathDoesNotOpen) {
    EXPECT_EQ(SystemHidPlatform().OpenInterface(u"\\\\?\\hid#no-such-device", FileAccess::kWrite),
              nullptr);
    EXPECT_EQ(SystemHidPlatform().OpenInterface(u"", FileAccess::kQuery), nullptr);
}

TEST(SystemPlatform, TextWithoutAnExactFormInTheCodePageIsRefused) {
    HidPlatform& platform = SystemHidPlatform();
    EXPECT_EQ(platform.ToThreadCodePage(u"\\\\?\\hid#vid_10c4"), "\\\\?\\hid#vid_10c4");
    EXPECT_EQ(platform.ToThreadCodePage(u""), "");
    // An unpaired surrogate is no character in any code page.
    EXPECT_EQ(platform.ToThreadCodePage(std::u16string(1, char16_t{0xD800})), std::nullopt);
    // A best-fit conversion would write 'a' for a-macron where the code page lacks it.
    EXPECT_NE(platform.ToThreadCodePage(u"\u0101"), std::optional<std::string>("a"));
}

TEST(SystemPlatform, TheGuidIsTheHidInterfaceClass) {
    GUID guid{};
    HidDevice_GetHidGuid(&guid);
    EXPECT_EQ(guid.Data1, kHidInterfaceClassGuid.Data1);
    EXPECT_EQ(guid.Data2, kHidInterfaceClassGuid.Data2);
    EXPECT_EQ(guid.Data3, kHidInterfaceClassGuid.Data3);
    EXPECT_EQ(
        std::vector<std::uint8_t>(guid.Data4, guid.Data4 + 8),
        std::vector<std::uint8_t>(kHidInterfaceClassGuid.Data4, kHidInterfaceClassGuid.Data4 + 8));
}

}  // namespace
}  // namespace hidwin
