// The library version the About box shows: as set, or the failure, and every call counted.
#include "hidlib_sim/bench_fixture.h"

namespace {

// ReadVersion asks the library for its version into variables preset to 0xEE, so a test can tell a
// value written from one left alone. The tests change the answer through SetLibraryVersion and
// follow the call counters, and Reset puts both back.
struct VersionRead {
    HidStatus status;
    std::uint8_t major = 0xEE;
    std::uint8_t minor = 0xEE;
    BOOL release = 0xEE;
};

VersionRead ReadVersion() {
    // Each read starts from fresh presets, so values of an earlier read cannot pass for new ones.
    VersionRead read{};
    read.status = HidDevice_GetHidLibraryVersion(&read.major, &read.minor, &read.release);
    return read;
}

TEST_F(BenchTest, LibraryVersionAsSetAndCounted) {
    VersionRead read = ReadVersion();
    EXPECT_EQ(read.status, kHidSuccess);
    EXPECT_EQ(read.major, 1);
    EXPECT_EQ(read.minor, 0);
    EXPECT_EQ(read.release, TRUE);

    hidsim::SetLibraryVersion({.major = 4, .minor = 12, .release = FALSE, .status = kHidSuccess});
    read = ReadVersion();
    EXPECT_EQ(read.status, kHidSuccess);
    EXPECT_EQ(read.major, 4);
    EXPECT_EQ(read.minor, 12);
    EXPECT_EQ(read.release, FALSE);

    // A failing library answers its status and leaves the caller's variables alone.
    hidsim::SetLibraryVersion({.major = 4, .minor = 12, .release = TRUE, .status = 0x12});
    read = ReadVersion();
    EXPECT_EQ(read.status, 0x12);
    EXPECT_EQ(read.major, 0xEE);
    EXPECT_EQ(read.minor, 0xEE);
    EXPECT_EQ(read.release, 0xEE);

    std::uint8_t major = 0;
    EXPECT_NE(HidDevice_GetHidLibraryVersion(&major, nullptr, nullptr), kHidSuccess);
    // Three reads and the call refused for its null pointers: failed calls count too.
    EXPECT_EQ(hidsim::Calls().libraryVersion, 4u);

    hidsim::Reset();
    EXPECT_EQ(hidsim::Calls().libraryVersion, 0u);
    read = ReadVersion();
    // The 0x12 set earlier is gone along with the count.
    EXPECT_EQ(read.status, kHidSuccess);
    EXPECT_EQ(read.major, 1);
}

TEST_F(BenchTest, CountsTheHandleFreeCalls) {
    hidsim::Attach("sim://a", 3);
    CountAttenuators();
    CountAttenuators();
    HidStringAt(0);
    HidDevice_Close(OpenAt(0));
    // No device has index 5, yet the attempt counts, making 2 opens with the one at index 0.
    OpenAt(5);
    const hidsim::CallCounts calls = hidsim::Calls();
    EXPECT_EQ(calls.numHidDevices, 2u);
    EXPECT_EQ(calls.hidString, 1u);
    EXPECT_EQ(calls.open, 2u);
}

}  // namespace
