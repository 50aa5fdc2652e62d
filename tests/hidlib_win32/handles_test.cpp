// Opening, closing and the calls on handles: null and failed handles, what an open keeps.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "hidlib_win32/library_fixture.h"

namespace hidwin {
namespace {

using HandleTest = LibraryTest;

TEST_F(HandleTest, OpenWritesToTheInterfaceAndKeepsItsPathPastAnUnplug) {
    FakeInterface entry = Attenuator(u"\\\\?\\hid#attenuator");
    // Differs from the fake's default of 3, so the length read back must come from this interface.
    entry.outputReportLength = 65;
    Fake().interfaces = {entry};
    ASSERT_EQ(Count(), 1u);

    const DeviceHandle handle = Open(0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(HidDevice_IsOpened(handle), TRUE);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(handle), 65);
    // Counting opens with kQuery, so the last entry being kWrite shows that the open asked for
    // access of its own.
    EXPECT_EQ(Fake().opened.back(), std::make_pair(entry.path, FileAccess::kWrite));
    EXPECT_EQ(Fake().openFiles.size(), 1u) << "the handle holds the file";

    // The new count replaces the snapshot with an empty one, so the path read next can come just
    // from the handle.
    Fake().interfaces.clear();
    ASSERT_EQ(Count(), 0u);
    char path[kStringBufferLength];
    ASSERT_EQ(HidDevice_GetString(handle, kPathString, path, kStringBufferLength), kHidSuccess);
    EXPECT_STREQ(path, "\\\\?\\hid#attenuator");

    EXPECT_EQ(Close(handle), kHidSuccess);
    EXPECT_TRUE(Fake().openFiles.empty());
}

struct OpenFailure {
    const char* name;
    // Applied between the count and the open: the interface is in the snapshot and changes
    // afterwards.
    std::function<void(FakeInterface&)> afterCount;
};

class OpenFailureTest : public LibraryTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFailureTest, LeavesANullHandleAndNoFileOpen) {
    Fake().interfaces = {Attenuator(u"attenuator")};
    ASSERT_EQ(Count(), 1u);
    GetParam().afterCount(Fake().interfaces[0]);

    // Starts as a non-null value, so finding null afterwards proves that the failed open wrote it.
    DeviceHandle handle = reinterpret_cast<DeviceHandle>(0x1);
    EXPECT_NE(HidDevice_Open(&handle, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(HidDevice_IsOpened(handle), FALSE);
    EXPECT_TRUE(Fake().openFiles.empty());
}

// The first two causes refuse the open itself. In the other five the file does open and a later
// check fails, so the library must close it again. With no_output_report the length query succeeds
// and gives 0, which the library has to reject by itself.
INSTANTIATE_TEST_SUITE_P(
    Causes, OpenFailureTest,
    ::testing::Values(
        OpenFailure{"unplugged", [](FakeInterface& e) { e.opens = false; }},
        OpenFailure{"write_denied", [](FakeInterface& e) { e.opensForWrite = false; }},
        OpenFailure{"path_now_another_vendor", [](FakeInterface& e) { e.vendorId = 0x046D; }},
        OpenFailure{"path_now_another_product", [](FakeInterface& e) { e.productId = 0x0001; }},
        OpenFailure{"no_attributes", [](FakeInterface& e) { e.attributesFail = true; }},
        OpenFailure{"no_capabilities", [](FakeInterface& e) { e.outputReportLength.reset(); }},
        OpenFailure{"no_output_report", [](FakeInterface& e) { e.outputReportLength = 0; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandleTest, OpenOutsideTheSnapshotTouchesNoInterface) {
    Fake().interfaces = {Attenuator(u"attenuator")};
    ASSERT_EQ(Count(), 1u);
    // The count has already opened the interface, so the test compares with this number rather
    // than with zero.
    const std::size_t openedByCount = Fake().opened.size();

    DeviceHandle handle = nullptr;
    // With one device counted, index 1 is the first one past the end.
    EXPECT_NE(HidDevice_Open(&handle, 1, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);
    // The index and ids are good here; the null out pointer alone must stop the call before it
    // opens anything.
    EXPECT_NE(HidDevice_Open(nullptr, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(Fake().opened.size(), openedByCount);
}

TEST_F(HandleTest, CloseFreesTheHandleAndReportsAFailedFileClose) {
    Fake().interfaces = {Attenuator(u"attenuator")};
    ASSERT_EQ(Count(), 1u);
    const DeviceHandle handle = Open(0);
    ASSERT_NE(handle, nullptr);

    // Set after the open, so just the close is affected.
    Fake().closeFails = true;
    // The fixture drops the handle from its list before closing it, so it is not closed a second
    // time at the end of the test, even though this close reports a failure.
    EXPECT_NE(Close(handle), kHidSuccess);
    EXPECT_TRUE(Fake().openFiles.empty()) << "the file was handed back all the same";
}

TEST_F(HandleTest, EveryCallOnANullHandleFailsAndWritesNothing) {
    EXPECT_EQ(HidDevice_IsOpened(nullptr), FALSE);
    EXPECT_EQ(HidDevice_GetOutputReportBufferLength(nullptr), 0);
    // Returns nothing to check; the call has to come back without using the handle.
    HidDevice_SetTimeouts(nullptr, 0, 1000);
    // A full report with a matching length, so the null handle is the reason for the failure.
    const std::array<std::uint8_t, 3> report = {0x03, 0x00, 0x0C};
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(nullptr, report.data(), report.size()),
              kHidSuccess);
    for (const std::uint8_t type :
         {kSerialString, kProductString, kPathString, kManufacturerString}) {
        // A fresh fill for each type shows that a failed read leaves the caller's buffer as it
        // was.
        std::vector<char> buffer(kStringBufferLength, '#');
        EXPECT_NE(HidDevice_GetString(nullptr, type, buffer.data(), kStringBufferLength),
                  kHidSuccess);
        EXPECT_EQ(buffer, std::vector<char>(kStringBufferLength, '#'));
    }
    EXPECT_NE(HidDevice_Close(nullptr), kHidSuccess);
    EXPECT_TRUE(Fake().writes.empty());
}

}  // namespace
}  // namespace hidwin
