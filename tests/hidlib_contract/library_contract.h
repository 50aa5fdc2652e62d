// The contract without a device: the null and failed handle rules and the constant answers. An
// adapter is a type with
//   static void Reset();             a fresh world, with no device attached where it can say so
//   static BOOL ExpectedRelease();   the release flag the version reply carries
#pragma once

#include "hidlib_contract/contract.h"

namespace contract {

template <typename Backend>
class HidLibraryContract : public ::testing::Test {
protected:
    void SetUp() override { Backend::Reset(); }
    void TearDown() override { Backend::Reset(); }
};

TYPED_TEST_SUITE_P(HidLibraryContract);

TYPED_TEST_P(HidLibraryContract, EveryCallOnTheNullHandleFailsAndWritesNothing) {
    ExpectInert(nullptr);
    EXPECT_NE(HidDevice_Close(nullptr), kHidSuccess);
}

TYPED_TEST_P(HidLibraryContract, NullOutPointersFailOrAreIgnored) {
    Count();
    EXPECT_NE(HidDevice_Open(nullptr, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    HidDevice_GetHidGuid(nullptr);
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    BOOL release = FALSE;
    EXPECT_NE(HidDevice_GetHidLibraryVersion(nullptr, &minor, &release), kHidSuccess);
    EXPECT_NE(HidDevice_GetHidLibraryVersion(&major, nullptr, &release), kHidSuccess);
    EXPECT_NE(HidDevice_GetHidLibraryVersion(&major, &minor, nullptr), kHidSuccess);
}

TYPED_TEST_P(HidLibraryContract, GuidIsTheHidInterfaceClass) {
    GUID guid{};
    HidDevice_GetHidGuid(&guid);
    const GUID expected = {
        0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
    EXPECT_TRUE(guid == expected);
}

TYPED_TEST_P(HidLibraryContract, VersionIsTheLibrarysAndMarksTheBuild) {
    std::uint8_t major = 0xFF;
    std::uint8_t minor = 0xFF;
    BOOL release = -1;
    ASSERT_EQ(HidDevice_GetHidLibraryVersion(&major, &minor, &release), kHidSuccess);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(release, TypeParam::ExpectedRelease());
}

// Where a backend's machine has an attenuator plugged in, these cases do not apply to it.
TYPED_TEST_P(HidLibraryContract, WithoutADeviceIndexCallsFailAndOpenLeavesANullHandle) {
    if (Count() != 0) {
        GTEST_SKIP() << "an attenuator is attached";
    }
    for (const std::uint8_t type : kStringTypes) {
        std::vector<char> buffer = UntouchedBuffer();
        EXPECT_NE(HidDevice_GetHidString(0, kAttenuatorVid, kAttenuatorPid, type, buffer.data(),
                                         kStringBufferLength),
                  kHidSuccess)
            << "string type " << int{type};
        EXPECT_EQ(buffer, UntouchedBuffer()) << "string type " << int{type};
    }
    int notAHandle = 0;
    DeviceHandle handle = reinterpret_cast<DeviceHandle>(&notAHandle);
    EXPECT_NE(HidDevice_Open(&handle, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);
    ExpectInert(handle);
}

REGISTER_TYPED_TEST_SUITE_P(HidLibraryContract, EveryCallOnTheNullHandleFailsAndWritesNothing,
                            NullOutPointersFailOrAreIgnored, GuidIsTheHidInterfaceClass,
                            VersionIsTheLibrarysAndMarksTheBuild,
                            WithoutADeviceIndexCallsFailAndOpenLeavesANullHandle);

}  // namespace contract
