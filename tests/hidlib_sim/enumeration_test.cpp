// Enumeration: a count takes a snapshot of the plugged-in devices with those ids, in plug-in
// order, and the index-taking calls use it until the next count.
#include <array>
#include <string>
#include <vector>

#include "hidlib_sim/bench_fixture.h"

namespace {

constexpr std::uint16_t kKeyboardVid = 0x046D;
constexpr std::uint16_t kKeyboardPid = 0xC31C;

std::vector<std::string> WalkPaths(std::uint32_t count) {
    std::vector<std::string> paths;
    for (std::uint32_t i = 0; i < count; ++i) {
        paths.push_back(BenchTest::HidStringAt(i));
    }
    return paths;
}

using Paths = std::vector<std::string>;

TEST_F(BenchTest, CountsOnlyTheAskedIdsInPlugInOrder) {
    hidsim::Attach("sim://a");
    hidsim::DeviceProperties keyboard;
    keyboard.path = "sim://keyboard";
    keyboard.vid = kKeyboardVid;
    keyboard.pid = kKeyboardPid;
    hidsim::Attach(keyboard);
    hidsim::DeviceProperties sibling;  // the attenuator's vendor, another product
    sibling.path = "sim://sibling";
    sibling.pid = kAttenuatorPid + 1;
    hidsim::Attach(sibling);
    hidsim::Attach("sim://b");

    ASSERT_EQ(CountAttenuators(), 2u);
    EXPECT_EQ(WalkPaths(2), (Paths{"sim://a", "sim://b"}));
    EXPECT_EQ(HidStringAt(2), "<failed>");

    // The snapshot is of the attenuator ids: reading it with other ids is no read of it.
    char buffer[kStringBufferLength];
    EXPECT_NE(
        HidDevice_GetHidString(0, kKeyboardVid, kKeyboardPid, kPathString, buffer, sizeof buffer),
        kHidSuccess);

    ASSERT_EQ(HidDevice_GetNumHidDevices(kKeyboardVid, kKeyboardPid), 1u);
    ASSERT_EQ(
        HidDevice_GetHidString(0, kKeyboardVid, kKeyboardPid, kPathString, buffer, sizeof buffer),
        kHidSuccess);
    EXPECT_STREQ(buffer, "sim://keyboard");
    EXPECT_EQ(HidStringAt(0), "<failed>");
}

TEST_F(BenchTest, IndexCallsBeforeAnyCountFail) {
    hidsim::Attach("sim://a");
    EXPECT_EQ(HidStringAt(0), "<failed>");
    EXPECT_EQ(OpenAt(0), nullptr);
}

// Between a count and the open of one of its entries the device is unplugged, and another one
// plugged in: the entries keep their indices, the unplugged one no longer opens, the new one
// waits for the next count.
TEST_F(BenchTest, SnapshotHoldsUntilTheNextCount) {
    hidsim::Attach("sim://a");
    const hidsim::DeviceId b = hidsim::Attach("sim://b");
    hidsim::Attach("sim://c");
    ASSERT_EQ(CountAttenuators(), 3u);

    ASSERT_TRUE(hidsim::Detach(b));
    hidsim::Attach("sim://d");

    EXPECT_EQ(WalkPaths(4), (Paths{"sim://a", "sim://b", "sim://c", "<failed>"}));
    EXPECT_EQ(OpenAt(1), nullptr);
    EXPECT_EQ(hidsim::State(b)->openAttempts, 1u);
    for (const std::uint32_t index : {0u, 2u}) {
        DeviceHandle handle = OpenAt(index);
        ASSERT_NE(handle, nullptr) << index;
        HidDevice_Close(handle);
    }
    EXPECT_EQ(OpenAt(3), nullptr);

    ASSERT_EQ(CountAttenuators(), 3u);
    EXPECT_EQ(WalkPaths(3), (Paths{"sim://a", "sim://c", "sim://d"}));
    DeviceHandle handle = OpenAt(1);
    EXPECT_EQ(PathOf(handle), "sim://c");
    HidDevice_Close(handle);
}

TEST_F(BenchTest, ReattachGoesToTheEndOfTheOrder) {
    const hidsim::DeviceId a = hidsim::Attach("sim://a");
    const hidsim::DeviceId b = hidsim::Attach("sim://b");
    const hidsim::DeviceId c = hidsim::Attach("sim://c");

    ASSERT_TRUE(hidsim::Detach(a));
    EXPECT_FALSE(hidsim::Detach(a));
    ASSERT_EQ(CountAttenuators(), 2u);
    EXPECT_EQ(WalkPaths(2), (Paths{"sim://b", "sim://c"}));

    ASSERT_TRUE(hidsim::Reattach(a));
    EXPECT_FALSE(hidsim::Reattach(a));
    EXPECT_FALSE(hidsim::Reattach(hidsim::kNoDevice));
    ASSERT_EQ(CountAttenuators(), 3u);
    EXPECT_EQ(WalkPaths(3), (Paths{"sim://b", "sim://c", "sim://a"}));
    EXPECT_EQ(hidsim::AttachedDevices(), (std::vector<hidsim::DeviceId>{b, c, a}));
    EXPECT_EQ(hidsim::Devices(), (std::vector<hidsim::DeviceId>{a, b, c}));
}

// The hook lets a test change the world in the middle of the caller's walk over the count it
// got; the walk's indices still name the devices of that count.
TEST_F(BenchTest, EnumerationHookChangesTheWorldMidWalk) {
    hidsim::Attach("sim://a");
    const hidsim::DeviceId b = hidsim::Attach("sim://b");
    hidsim::Attach("sim://c");
    std::vector<std::uint32_t> indicesRead;
    hidsim::SetEnumerationHook([&](std::uint32_t index) {
        indicesRead.push_back(index);
        if (index == 0) {
            hidsim::Detach(b);
            hidsim::Attach("sim://d");
            // A read from inside the hook does not run the hook again.
            EXPECT_EQ(HidStringAt(2), "sim://c");
        }
    });

    const std::uint32_t count = CountAttenuators();
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(WalkPaths(count), (Paths{"sim://a", "sim://b", "sim://c"}));
    EXPECT_EQ(indicesRead, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(OpenAt(1), nullptr);
    EXPECT_EQ(CountAttenuators(), 3u);

    hidsim::SetEnumerationHook({});
    EXPECT_EQ(WalkPaths(3), (Paths{"sim://a", "sim://c", "sim://d"}));
    EXPECT_EQ(indicesRead.size(), 3u);
}

// Paths are bytes: the library hands back exactly what the device has, bytes that no locale
// decodes included, and a string that does not fit is refused rather than cut.
TEST_F(BenchTest, PathsAreBytesAndNeverTruncated) {
    const std::string path = "sim://\xFF\xFE-\xC3(";
    hidsim::Attach(path);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle handle = OpenAt(0);
    ASSERT_NE(handle, nullptr);

    struct Fit {
        std::uint32_t length;
        bool fits;
    };
    const std::array<Fit, 4> fits = {{{0, false},
                                      {static_cast<std::uint32_t>(path.size()), false},
                                      {static_cast<std::uint32_t>(path.size() + 1), true},
                                      {kStringBufferLength, true}}};
    for (const Fit& fit : fits) {
        SCOPED_TRACE(fit.length);
        std::vector<char> enumerated(kStringBufferLength, 'x');
        std::vector<char> opened(kStringBufferLength, 'x');
        const HidStatus byIndex = HidDevice_GetHidString(
            0, kAttenuatorVid, kAttenuatorPid, kPathString, enumerated.data(), fit.length);
        const HidStatus byHandle =
            HidDevice_GetString(handle, kPathString, opened.data(), fit.length);
        EXPECT_EQ(byIndex == kHidSuccess, fit.fits);
        EXPECT_EQ(byHandle == kHidSuccess, fit.fits);
        if (fit.fits) {
            EXPECT_EQ(std::string(enumerated.data()), path);
            EXPECT_EQ(std::string(opened.data()), path);
        } else {
            const std::vector<char> untouched(kStringBufferLength, 'x');
            EXPECT_EQ(enumerated, untouched);
            EXPECT_EQ(opened, untouched);
        }
    }
    EXPECT_NE(HidDevice_GetHidString(0, kAttenuatorVid, kAttenuatorPid, kPathString, nullptr,
                                     kStringBufferLength),
              kHidSuccess);
    EXPECT_NE(HidDevice_GetString(handle, kPathString, nullptr, kStringBufferLength), kHidSuccess);
    HidDevice_Close(handle);
}

TEST_F(BenchTest, RefusesPathsTheLibraryCannotHandOut) {
    EXPECT_EQ(hidsim::Attach(""), hidsim::kNoDevice);
    EXPECT_EQ(hidsim::Attach(std::string("sim://a\0b", 9)), hidsim::kNoDevice);
    EXPECT_TRUE(hidsim::Devices().empty());
    EXPECT_EQ(CountAttenuators(), 0u);
}

TEST_F(BenchTest, DefaultPathsAndStrings) {
    const hidsim::DeviceId first = hidsim::AttachAttenuator();
    const hidsim::DeviceId second = hidsim::AttachAttenuator();
    EXPECT_EQ(hidsim::State(first)->properties.path, hidsim::DefaultPath(first));
    EXPECT_EQ(hidsim::DefaultPath(2), "sim://attenuator-2");
    ASSERT_EQ(CountAttenuators(), 2u);
    EXPECT_EQ(WalkPaths(2), (Paths{hidsim::DefaultPath(first), hidsim::DefaultPath(second)}));
    EXPECT_EQ(HidStringAt(1, kSerialString), "SIM0002");
    EXPECT_EQ(HidStringAt(1, kManufacturerString), "Dravix bench");
    EXPECT_EQ(HidStringAt(1, 0), "<failed>");
}

}  // namespace
