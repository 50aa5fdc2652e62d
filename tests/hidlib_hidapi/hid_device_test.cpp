// The library's calls where no device is involved: null handles and out-pointers, a machine
// with no attenuator, and the constant answers.
#include "device/hid_device.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hidlib/hidapi/hidlib_hidapi.h"

namespace {

// Calls the library's C-style functions with null handles, with null out-pointers and on a machine
// without an attenuator, and checks the answers that do not depend on a device. Failing calls must
// return something other than kHidSuccess and leave the caller's string buffer as it was. The
// string tests go through kStringTypes and compare each buffer with a fresh UntouchedBuffer.
// NoDeviceTest counts the attenuators before each of its tests, and the calls by index then work
// on that count.
constexpr std::array<std::uint8_t, 4> kStringTypes = {kSerialString, kProductString, kPathString,
                                                      kManufacturerString};
constexpr char kUntouched = '#';

// The whole buffer holds the marker, so comparing it afterwards shows a write at any position,
// even a lone terminator.
std::vector<char> UntouchedBuffer() {
    return std::vector<char>(kStringBufferLength, kUntouched);
}

TEST(NullHandle, EveryCallFailsAndNothingIsWritten) {
    EXPECT_EQ(HidDevice_IsOpened(nullptr), FALSE);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(nullptr), 0);
    // There is no result to check; the test shows that the call returns on a null handle.
    HidDevice_SetTimeouts(nullptr, 1000, 1000);

    const std::array<std::uint8_t, 3> report = {0x03, 0x00, 0x0A};
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(nullptr, report.data(), report.size()),
              kHidSuccess);

    for (const std::uint8_t type : kStringTypes) {
        // A new buffer for each type, so that a write made for one type is not blamed on the next.
        std::vector<char> buffer = UntouchedBuffer();
        EXPECT_NE(HidDevice_GetString(nullptr, type, buffer.data(), kStringBufferLength),
                  kHidSuccess)
            << "string type " << int{type};
        EXPECT_EQ(buffer, UntouchedBuffer()) << "string type " << int{type};
    }

    EXPECT_NE(HidDevice_Close(nullptr), kHidSuccess);
}

TEST(NullOutPointer, OpenFails) {
    // Counting first means that, with an attenuator attached, index 0 names a real entry and the
    // null pointer is what makes the open fail.
    HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    EXPECT_NE(HidDevice_Open(nullptr, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
}

TEST(NullOutPointer, VersionFailsForEachMissingPointer) {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    BOOL release = FALSE;
    // Each call has just one null pointer, so a check that is missing for one of them cannot hide
    // behind another.
    EXPECT_NE(HidDevice_GetHidLibraryVersion(nullptr, &minor, &release), kHidSuccess);
    EXPECT_NE(HidDevice_GetHidLibraryVersion(&major, nullptr, &release), kHidSuccess);
    EXPECT_NE(HidDevice_GetHidLibraryVersion(&major, &minor, nullptr), kHidSuccess);
}

TEST(ConstantAnswers, GuidIsTheHidInterfaceClassAndANullOutPointerIsSafe) {
    HidDevice_GetHidGuid(nullptr);
    GUID guid{};
    HidDevice_GetHidGuid(&guid);
    const GUID expected = {
        0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    EXPECT_TRUE(guid == expected);
}

TEST(ConstantAnswers, VersionIsThisLibrarysAndMarksTheBuildType) {
    std::uint8_t major = 0xFF;
    std::uint8_t minor = 0xFF;
    // This is neither TRUE nor FALSE; without NDEBUG, a call that left it alone would fail the
    // check for FALSE below.
    BOOL release = -1;
    ASSERT_EQ(HidDevice_GetHidLibraryVersion(&major, &minor, &release), kHidSuccess);
    EXPECT_EQ(major, kHidLibraryVersionMajor);
    EXPECT_EQ(minor, kHidLibraryVersionMinor);
#ifdef NDEBUG
    // Any nonzero BOOL counts as true, so this does not insist on TRUE itself.
    EXPECT_NE(release, FALSE);
#else
    EXPECT_EQ(release, FALSE);
#endif
}

// This machine has no USB; on one with an attenuator plugged in these cases do not apply.
class NoDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // The count does two jobs: it skips the test body when a device is present, and otherwise
        // leaves an empty list for these ids, so that index 0 is already past the end.
        if (HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid) != 0) {
            GTEST_SKIP() << "an attenuator is attached";
        }
    }
};

TEST_F(NoDeviceTest, NoStringAtIndexZero) {
    for (const std::uint8_t type : kStringTypes) {
        std::vector<char> buffer = UntouchedBuffer();
        EXPECT_NE(HidDevice_GetHidString(0, kAttenuatorVid, kAttenuatorPid, type, buffer.data(),
                                         kStringBufferLength),
                  kHidSuccess)
            << "string type " << int{type};
        EXPECT_EQ(buffer, UntouchedBuffer()) << "string type " << int{type};
    }
}

TEST_F(NoDeviceTest, OpenAtIndexZeroFailsAndLeavesANullHandle) {
    // The handle starts as a non-null address, so finding null afterwards proves that the failed
    // open wrote to it. The address is only a marker and does not point to a device.
    int notAHandle = 0;
    DeviceHandle handle = reinterpret_cast<DeviceHandle>(&notAHandle);
    EXPECT_NE(HidDevice_Open(&handle, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);
    // The null left by the failed open can be passed on: these calls answer as they do in the
    // NullHandle test.
    EXPECT_EQ(HidDevice_IsOpened(handle), FALSE);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(handle), 0);
}

}  // namespace
