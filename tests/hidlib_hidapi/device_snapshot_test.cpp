// Addressing the devices of the last count, and their strings.
#include "hidlib/hidapi/device_snapshot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/hid_device.h"

namespace {

using hidlib::DeviceStrings;
using hidlib::FindString;

// Checks that a DeviceSnapshot answers only for the ids of its last Replace, and that FindString
// picks the string that belongs to a type. Two tables drive the parameterized tests; a null in a
// row means that the lookup must give a null pointer. Plain tests then cover what a table row
// cannot show: a list replaced by another, and strings that were never set.
constexpr std::uint16_t kOtherVid = 0x10C5;
constexpr std::uint16_t kOtherPid = 0x82CE;

// Serial, product and manufacturer stay unset, since the snapshot tests tell entries apart by path
// alone.
SnapshotEntry Attenuator(const std::string& path) {
    SnapshotEntry entry;
    entry.vendorId = kAttenuatorVid;
    entry.productId = kAttenuatorPid;
    entry.strings.path = path;
    return entry;
}

struct FindCase {
    std::string name;
    std::uint32_t index;
    std::uint16_t vid;
    std::uint16_t pid;
    const char* path;  // null: no entry
};

// Two entries are stored, so 0 and 1 are valid and 2 is the first index past the end. The largest
// index would expose a bounds check that adds one and wraps to 0. The last two rows change one id
// at a time, so a lookup that compared only one of them would fail.
const std::vector<FindCase> kFindCases = {
    {"FirstDevice", 0, kAttenuatorVid, kAttenuatorPid, "/dev/hidraw2"},
    {"SecondDevice", 1, kAttenuatorVid, kAttenuatorPid, "/dev/hidraw5"},
    {"IndexPastTheEnd", 2, kAttenuatorVid, kAttenuatorPid, nullptr},
    {"LargestIndex", 0xFFFFFFFF, kAttenuatorVid, kAttenuatorPid, nullptr},
    {"OtherVendorId", 0, kOtherVid, kAttenuatorPid, nullptr},
    {"OtherProductId", 0, kAttenuatorVid, kOtherPid, nullptr},
};

class SnapshotFindTest : public testing::TestWithParam<FindCase> {
protected:
    void SetUp() override {
        // The order matters: the table expects hidraw2 at index 0 and hidraw5 at index 1.
        snapshot_.Replace(kAttenuatorVid, kAttenuatorPid,
                          {Attenuator("/dev/hidraw2"), Attenuator("/dev/hidraw5")});
    }
    DeviceSnapshot snapshot_;
};

TEST_P(SnapshotFindTest, FindsOnlyIndicesOfTheCountedIds) {
    const FindCase& c = GetParam();
    const SnapshotEntry* entry = snapshot_.Find(c.index, c.vid, c.pid);
    if (c.path == nullptr) {
        EXPECT_EQ(entry, nullptr);
    } else {
        // Fatal, because the next line dereferences the entry.
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->strings.path, c.path);
    }
}

INSTANTIATE_TEST_SUITE_P(Snapshot, SnapshotFindTest, testing::ValuesIn(kFindCases),
                         [](const auto& info) { return info.param.name; });

TEST(DeviceSnapshot, ANewCountReplacesTheOldList) {
    DeviceSnapshot snapshot;
    // Before the first Replace there is nothing to find, even at index 0.
    EXPECT_EQ(snapshot.Find(0, kAttenuatorVid, kAttenuatorPid), nullptr);

    snapshot.Replace(kAttenuatorVid, kAttenuatorPid, {Attenuator("/dev/hidraw2")});
    EXPECT_EQ(snapshot.Count(), 1u);

    // An empty list for other ids is still a replacement: the entry held until now must no longer
    // be found under its own ids.
    snapshot.Replace(kOtherVid, kOtherPid, {});
    EXPECT_EQ(snapshot.Count(), 0u);
    EXPECT_EQ(snapshot.Find(0, kAttenuatorVid, kAttenuatorPid), nullptr);
}

struct StringCase {
    std::string name;
    std::uint8_t type;
    const char* text;  // null: no string
};

// The manufacturer row expects an empty string, not null: a string that is present but empty is
// still found. Types 0, 5 and 0xFF must match nothing.
const std::vector<StringCase> kStringCases = {
    {"Serial", kSerialString, "0001A2"},
    {"Product", kProductString, "Step Attenuator"},
    {"Path", kPathString, "/dev/hidraw7"},
    {"Manufacturer", kManufacturerString, ""},
    {"TypeZero", 0, nullptr},
    {"TypeAfterTheLast", 5, nullptr},
    {"LargestType", 0xFF, nullptr},
};

class FindStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(FindStringTest, GivesTheStringOfEachType) {
    DeviceStrings strings;
    strings.path = "/dev/hidraw7";
    strings.serial = "0001A2";
    strings.product = "Step Attenuator";
    // Assigning the empty text is what makes this string present; left unassigned, it would be
    // looked up as null.
    strings.manufacturer = "";

    const std::string* text = FindString(strings, GetParam().type);
    if (GetParam().text == nullptr) {
        EXPECT_EQ(text, nullptr);
    } else {
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(*text, GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(Strings, FindStringTest, testing::ValuesIn(kStringCases),
                         [](const auto& info) { return info.param.name; });

TEST(FindString, AStringTheDeviceDoesNotReportIsMissing) {
    DeviceStrings strings;
    strings.path = "/dev/hidraw7";
    // An unassigned string gives null, so a caller can tell it from one that is present and empty.
    EXPECT_EQ(FindString(strings, kSerialString), nullptr);
    EXPECT_EQ(FindString(strings, kProductString), nullptr);
    EXPECT_EQ(FindString(strings, kManufacturerString), nullptr);
}

}  // namespace
