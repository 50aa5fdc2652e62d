// Counting attenuators and reading their strings from the count's snapshot.
#include <gtest/gtest.h>

#include "hidlib_win32/library_fixture.h"

namespace hidwin {
namespace {

using EnumerationTest = LibraryTest;

// Each rejected interface differs from a good one in a single property, so each cause is tested
// alone. The rejects sit between the good ones to show that an index counts kept interfaces, not
// list positions: "second" is at position 5 of the listing but has index 1.
TEST_F(EnumerationTest, KeepsOnlyInterfacesThatOpenAndCarryBothIds) {
    FakeInterface otherVendor = Attenuator(u"\\\\?\\hid#other-vendor");
    otherVendor.vendorId = 0x046D;
    FakeInterface otherProduct = Attenuator(u"\\\\?\\hid#other-product");
    otherProduct.productId = 0x82CE;
    FakeInterface locked = Attenuator(u"\\\\?\\hid#locked");
    locked.opens = false;
    FakeInterface mute = Attenuator(u"\\\\?\\hid#no-attributes");
    mute.attributesFail = true;
    Fake().interfaces = {otherVendor, Attenuator(u"\\\\?\\hid#first"), otherProduct, locked,
                         mute,        Attenuator(u"\\\\?\\hid#second")};

    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(HidString(0, kPathString), "\\\\?\\hid#first");
    EXPECT_EQ(HidString(1, kPathString), "\\\\?\\hid#second");
    EXPECT_EQ(HidString(2, kPathString), std::nullopt);

    EXPECT_TRUE(Fake().openFiles.empty()) << "every interface opened to be asked is closed again";
    for (const auto& [path, access] : Fake().opened) {
        EXPECT_EQ(access, FileAccess::kQuery) << "counting needs no access rights";
    }
}

// Unplugging the first device must not shift the indexes: until the next count, index 0 still
// means "first", although the platform's list now starts with "second".
TEST_F(EnumerationTest, TheSnapshotStaysUntilTheNextCount) {
    Fake().interfaces = {Attenuator(u"first"), Attenuator(u"second")};
    ASSERT_EQ(Count(), 2u);

    Fake().interfaces.erase(Fake().interfaces.begin());
    EXPECT_EQ(HidString(0, kPathString), "first");
    EXPECT_EQ(HidString(1, kPathString), "second");
    EXPECT_EQ(Fake().enumerations, 1) << "strings come from the snapshot, not a new listing";

    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(HidString(0, kPathString), "second");
    EXPECT_EQ(HidString(1, kPathString), std::nullopt);
}

// One id is wrong in each call, the product for the string and the vendor for the open, so a match
// on just one of them is not enough.
TEST_F(EnumerationTest, IndexCallsForOtherIdsThanTheCountsFail) {
    Fake().interfaces = {Attenuator(u"first")};
    ASSERT_EQ(Count(), 1u);
    char buffer[kStringBufferLength];
    EXPECT_NE(
        HidDevice_GetHidString(0, kAttenuatorVid, 0x0001, kPathString, buffer, kStringBufferLength),
        kHidSuccess);
    DeviceHandle handle = nullptr;
    EXPECT_NE(HidDevice_Open(&handle, 0, 0x0001, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);
}

struct StringCase {
    const char* name;
    std::uint8_t type;
    // No value means that the call must fail for this type.
    std::optional<std::string> expected;
};

class StringTypeTest : public LibraryTest, public ::testing::WithParamInterface<StringCase> {};

// The same type is read twice, by index and through an open handle, and both must agree with the
// expected value.
TEST_P(StringTypeTest, EachTypeReadsItsStringAtTheIndexAndAfterTheOpen) {
    FakeInterface entry = Attenuator(u"\\\\?\\hid#vid_10c4&pid_82cd#1");
    // The four texts differ from one another, so a type that returned another type's string would
    // be noticed.
    entry.serial = u"SN-42";
    entry.product = u"Step attenuator";
    entry.manufacturer = u"Bench works";
    Fake().interfaces = {entry};
    ASSERT_EQ(Count(), 1u);

    EXPECT_EQ(HidString(0, GetParam().type), GetParam().expected);

    const DeviceHandle handle = Open(0);
    ASSERT_NE(handle, nullptr);
    std::vector<char> buffer(kStringBufferLength, '#');
    const bool read = HidDevice_GetString(handle, GetParam().type, buffer.data(),
                                          kStringBufferLength) == kHidSuccess;
    // The buffer is read as text just after a success; a failure becomes an empty optional, so one
    // comparison covers both outcomes.
    EXPECT_EQ(read ? std::optional<std::string>(buffer.data()) : std::nullopt, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Types, StringTypeTest,
    ::testing::Values(StringCase{"serial", kSerialString, "SN-42"},
                      StringCase{"product", kProductString, "Step attenuator"},
                      StringCase{"path", kPathString, "\\\\?\\hid#vid_10c4&pid_82cd#1"},
                      StringCase{"manufacturer", kManufacturerString, "Bench works"},
                      StringCase{"none", 0, std::nullopt}, StringCase{"unknown", 5, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing serial neither keeps the device out of the count nor affects its other strings.
TEST_F(EnumerationTest, AStringTheDeviceDoesNotGiveIsAFailure) {
    FakeInterface entry = Attenuator(u"first");
    entry.serial = std::nullopt;
    Fake().interfaces = {entry};
    ASSERT_EQ(Count(), 1u);
    EXPECT_EQ(HidString(0, kSerialString), std::nullopt);
    EXPECT_EQ(HidString(0, kProductString), "Step attenuator");
}

// The fake code page holds units up to 0xFF. U+00E9 therefore becomes the single byte 0xE9, while
// U+4E2D has no byte and the read fails. Both devices are counted, because counting does not
// depend on a printable path.
TEST_F(EnumerationTest, APathTheCodePageCannotHoldIsUnreadableButTheDeviceStillOpens) {
    Fake().interfaces = {Attenuator(u"\\\\?\\hid#caf\u00e9"), Attenuator(u"\\\\?\\hid#\u4e2d")};
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(HidString(0, kPathString), "\\\\?\\hid#caf\xe9");
    EXPECT_EQ(HidString(1, kPathString), std::nullopt) << "no substitute character stands in";

    // The open has to use the wide path kept by the count, since this path has no narrow form to
    // go by.
    const DeviceHandle handle = Open(1);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(Fake().opened.back().first, u"\\\\?\\hid#\u4e2d") << "opened by its own path";
}

// The limit is exact: a path of kStringBufferLength - 1 characters plus the terminator fills the
// buffer, and one more character must be refused.
TEST_F(EnumerationTest, APathMustFitTheBufferWithItsTerminator) {
    const std::u16string fits(kStringBufferLength - 1, u'p');
    const std::u16string tooLong(kStringBufferLength, u'p');
    Fake().interfaces = {Attenuator(fits), Attenuator(tooLong)};
    ASSERT_EQ(Count(), 2u);

    EXPECT_EQ(HidString(0, kPathString), std::string(kStringBufferLength - 1, 'p'));

    // The fill character shows up a partial write: after the refusal every byte must still be '#'.
    std::vector<char> buffer(kStringBufferLength, '#');
    EXPECT_NE(HidDevice_GetHidString(1, kAttenuatorVid, kAttenuatorPid, kPathString, buffer.data(),
                                     kStringBufferLength),
              kHidSuccess);
    EXPECT_EQ(buffer, std::vector<char>(kStringBufferLength, '#')) << "nothing is truncated";
    // Index 0 has a path that fits, so the null buffer is the sole reason for this failure.
    EXPECT_NE(HidDevice_GetHidString(0, kAttenuatorVid, kAttenuatorPid, kPathString, nullptr,
                                     kStringBufferLength),
              kHidSuccess);
}

}  // namespace
}  // namespace hidwin
