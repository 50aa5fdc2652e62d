// The contract with devices the backend attaches itself: the snapshot, strings, lengths and
// write sizes. An adapter is a type with
//   static void Reset();                            a fresh world, no device attached
//   static void Plug(const ContractDevice&);        at the end of the platform's order
//   static void Unplug(const std::string& path);
//   static std::vector<Bytes> Received(const std::string& path);   the writes that reached it
#pragma once

#include "hidlib_contract/contract.h"

namespace contract {

// Runs one set of behaviour checks against any backend whose adapter can attach and detach
// devices. A test plugs devices through the adapter, takes a count, and then reads strings by
// index or opens handles, since the index calls answer from the last count. The fixture records
// each handle its Open gives out, so a test that stops early still has its handles closed. Writes
// are judged by what the adapter says reached the device, not by the returned status alone.
template <typename Backend>
class HidDeviceContract : public ::testing::Test {
protected:
    void SetUp() override { Backend::Reset(); }
    void TearDown() override {
        // Handles go before the reset, so the backend is not cleared while the library still holds
        // its devices open. This also runs after a failed ASSERT, which leaves the test body
        // early.
        for (DeviceHandle handle : m_handles) {
            HidDevice_Close(handle);
        }
        Backend::Reset();
    }

    static ContractDevice Attenuator(const std::string& path) {
        ContractDevice device;
        device.path = path;
        return device;
    }

    /// Opens the attenuator at `index` of the last count; the fixture closes it at the end.
    DeviceHandle Open(std::uint32_t index) {
        DeviceHandle handle = nullptr;
        if (HidDevice_Open(&handle, index, kAttenuatorVid, kAttenuatorPid, 512) != kHidSuccess) {
            // An ASSERT can't be used in a function that returns a value, so the failure is passed
            // on as null and callers must check it themselves.
            EXPECT_EQ(handle, nullptr) << "a failed open leaves a null handle";
            return nullptr;
        }
        m_handles.push_back(handle);
        return handle;
    }

    HidStatus Close(DeviceHandle handle) {
        // Taken off the list before closing, so TearDown does not close the same handle a second
        // time.
        std::erase(m_handles, handle);
        return HidDevice_Close(handle);
    }

private:
    std::vector<DeviceHandle> m_handles;
};

TYPED_TEST_SUITE_P(HidDeviceContract);

TYPED_TEST_P(HidDeviceContract, ACountTakesTheDevicesWithBothIdsInThePlatformsOrder) {
    ContractDevice otherVendor = this->Attenuator("other-vendor");
    // Each stranger differs from the attenuator in one id only, so a backend that matched on
    // vendor or product alone would count three devices instead of two.
    otherVendor.vid = 0x046D;
    ContractDevice otherProduct = this->Attenuator("other-product");
    otherProduct.pid = 0x82CE;
    TypeParam::Plug(otherVendor);
    TypeParam::Plug(this->Attenuator("first"));
    TypeParam::Plug(otherProduct);
    TypeParam::Plug(this->Attenuator("second"));

    ASSERT_EQ(Count(), 2u);
    // Indexes run over the matching devices alone: "first" was plugged second but has index 0, and
    // "second" was plugged fourth but has index 1.
    EXPECT_EQ(HidString(0, kPathString), "first");
    EXPECT_EQ(HidString(1, kPathString), "second");
    EXPECT_EQ(HidString(2, kPathString), std::nullopt);
    // The largest index catches a bounds check that wraps when one is added or that treats the
    // index as signed.
    EXPECT_EQ(HidString(0xFFFFFFFF, kPathString), std::nullopt);
    // This count replaces the attenuator snapshot, so the string call below has to name the same
    // two ids.
    ASSERT_EQ(HidDevice_GetNumHidDevices(0x046D, kAttenuatorPid), 1u);
    std::vector<char> buffer = UntouchedBuffer();
    ASSERT_EQ(HidDevice_GetHidString(0, 0x046D, kAttenuatorPid, kPathString, buffer.data(),
                                     kStringBufferLength),
              kHidSuccess);
    EXPECT_STREQ(buffer.data(), "other-vendor");
}

TYPED_TEST_P(HidDeviceContract, IndexCallsForOtherIdsThanTheCountsFail) {
    TypeParam::Plug(this->Attenuator("first"));
    ASSERT_EQ(Count(), 1u);
    std::vector<char> buffer = UntouchedBuffer();
    // Index 0 exists in the snapshot, so only the wrong product id can make this call fail; the
    // next call does the same with the vendor id.
    EXPECT_NE(HidDevice_GetHidString(0, kAttenuatorVid, 0x0001, kPathString, buffer.data(),
                                     kStringBufferLength),
              kHidSuccess);
    EXPECT_NE(HidDevice_GetHidString(0, 0x0001, kAttenuatorPid, kPathString, buffer.data(),
                                     kStringBufferLength),
              kHidSuccess);
    // Both failed calls shared this buffer, so one comparison covers them.
    EXPECT_EQ(buffer, UntouchedBuffer());
    DeviceHandle handle = nullptr;
    EXPECT_NE(HidDevice_Open(&handle, 0, 0x0001, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);
}

// The snapshot is the count's: an unplug changes nothing the index calls read until the next
// count, except that the gone device no longer opens.
TYPED_TEST_P(HidDeviceContract, TheSnapshotStaysUntilTheNextCount) {
    TypeParam::Plug(this->Attenuator("first"));
    TypeParam::Plug(this->Attenuator("second"));
    ASSERT_EQ(Count(), 2u);

    TypeParam::Unplug("first");
    EXPECT_EQ(HidString(0, kPathString), "first");
    EXPECT_EQ(HidString(1, kPathString), "second");
    // Starting from a non-null value shows that the failed open itself stores null. The value is
    // only overwritten, never used as a handle.
    DeviceHandle handle = reinterpret_cast<DeviceHandle>(0x1);
    EXPECT_NE(HidDevice_Open(&handle, 0, kAttenuatorVid, kAttenuatorPid, 512), kHidSuccess);
    EXPECT_EQ(handle, nullptr);

    ASSERT_EQ(Count(), 1u);
    // The new count renumbers: "second" moves from index 1 to 0, so an index must not be carried
    // over from one count to the next.
    EXPECT_EQ(HidString(0, kPathString), "second");
    EXPECT_EQ(HidString(1, kPathString), std::nullopt);
    TypeParam::Plug(this->Attenuator("first"));
    ASSERT_EQ(Count(), 2u);
    EXPECT_EQ(HidString(1, kPathString), "first") << "a device plugged in again comes last";
}

// One string type with what reading it must give. No expected value means the call fails, which is
// different from an empty string, read with success.
struct StringCase {
    const char* name;
    std::uint8_t type;
    std::optional<std::string> expected;
};

// The serial, path and manufacturer are those the test below sets, while the product is the
// default of ContractDevice; changing either place means changing this table.
inline const std::vector<StringCase> kStringCases = {
    {"serial", kSerialString, "SN-42"},       {"product", kProductString, "Step attenuator"},
    {"path", kPathString, "attenuator-path"}, {"manufacturer", kManufacturerString, ""},
    {"type_zero", 0, std::nullopt},           {"type_after_the_last", 5, std::nullopt},
    {"largest_type", 0xFF, std::nullopt},
};

TYPED_TEST_P(HidDeviceContract, EachTypeReadsItsStringAtTheIndexAndFromTheHandle) {
    ContractDevice device = this->Attenuator("attenuator-path");
    device.serial = "SN-42";
    device.manufacturer = "";
    TypeParam::Plug(device);
    ASSERT_EQ(Count(), 1u);
    const DeviceHandle handle = this->Open(0);
    ASSERT_NE(handle, nullptr);
    // One table drives both ways of reading, so the index call and the handle call must agree on
    // each type, the invalid ones included.
    for (const StringCase& c : kStringCases) {
        EXPECT_EQ(HidString(0, c.type), c.expected) << c.name;
        EXPECT_EQ(HandleString(handle, c.type), c.expected) << c.name;
    }
}

// A string reaches the caller whole with its terminator, or not at all.
TYPED_TEST_P(HidDeviceContract, AStringMustFitTheBufferWithItsTerminator) {
    TypeParam::Plug(this->Attenuator("/dev/hidraw12"));
    ASSERT_EQ(Count(), 1u);
    const DeviceHandle handle = this->Open(0);
    ASSERT_NE(handle, nullptr);
    // The size of the literal counts its terminator, giving 14 for 13 characters. The lengths
    // tried are then 14, 13, 1 and 0, and only the first may succeed.
    const std::uint32_t fits = sizeof "/dev/hidraw12";
    for (const std::uint32_t length : {fits, fits - 1, 1u, 0u}) {
        // The buffers hold 14 bytes whatever length is stated, so a write past a shorter stated
        // length stays inside them and shows up in the comparison.
        std::vector<char> atIndex = UntouchedBuffer(fits);
        std::vector<char> ofHandle = UntouchedBuffer(fits);
        const HidStatus indexStatus = HidDevice_GetHidString(0, kAttenuatorVid, kAttenuatorPid,
                                                             kPathString, atIndex.data(), length);
        const HidStatus handleStatus =
            HidDevice_GetString(handle, kPathString, ofHandle.data(), length);
        if (length == fits) {
            EXPECT_EQ(indexStatus, kHidSuccess);
            EXPECT_EQ(handleStatus, kHidSuccess);
            EXPECT_STREQ(atIndex.data(), "/dev/hidraw12");
            EXPECT_STREQ(ofHandle.data(), "/dev/hidraw12");
        } else {
            EXPECT_NE(indexStatus, kHidSuccess) << "length " << length;
            EXPECT_NE(handleStatus, kHidSuccess) << "length " << length;
            EXPECT_EQ(atIndex, UntouchedBuffer(fits)) << "length " << length;
            EXPECT_EQ(ofHandle, UntouchedBuffer(fits)) << "length " << length;
        }
    }
    // The stated length is ample here, so the null buffer alone must cause the failure.
    EXPECT_NE(HidDevice_GetHidString(0, kAttenuatorVid, kAttenuatorPid, kPathString, nullptr,
                                     kStringBufferLength),
              kHidSuccess);
    EXPECT_NE(HidDevice_GetString(handle, kPathString, nullptr, kStringBufferLength), kHidSuccess);
}

// The output report length is the device's own, report id byte included, and a write of that
// many bytes reaches the device exactly as given.
TYPED_TEST_P(HidDeviceContract, LengthsAreTheDevicesAndWholeWritesReachIt) {
    for (const std::uint16_t length : {std::uint16_t{2}, std::uint16_t{9}, std::uint16_t{65}}) {
        // Each round needs a fresh world: a device left from the round before would make the count
        // 2, and its recorded writes would mix with the new one.
        TypeParam::Reset();
        ContractDevice device = this->Attenuator("attenuator");
        device.outputReportLength = length;
        TypeParam::Plug(device);
        ASSERT_EQ(Count(), 1u);
        const DeviceHandle handle = this->Open(0);
        ASSERT_NE(handle, nullptr) << "length " << length;
        EXPECT_EQ(HidDevice_IsOpened(handle), TRUE);
        EXPECT_EQ(HidDevice_GetOutputReportBufferLength(handle), length);

        // The shortest length tried is 2, just enough for the two bytes set below.
        Bytes report(length, 0x00);
        report[0] = 0x03;
        report[1] = 0x0C;
        HidDevice_SetTimeouts(handle, 0, 1000);
        EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(handle, report.data(), length), kHidSuccess);
        // Comparing with a list of one report also rules out a write that was split, padded or
        // sent twice.
        EXPECT_EQ(TypeParam::Received("attenuator"), std::vector<Bytes>{report})
            << "length " << length;
        // Closed inside the loop because the next round resets the backend before TearDown can
        // run.
        EXPECT_EQ(this->Close(handle), kHidSuccess);
    }
}

TYPED_TEST_P(HidDeviceContract, AnEmptyOrMissingBufferIsNoWrite) {
    TypeParam::Plug(this->Attenuator("attenuator"));
    ASSERT_EQ(Count(), 1u);
    const DeviceHandle handle = this->Open(0);
    ASSERT_NE(handle, nullptr);
    const Bytes report(65, 0x00);
    // Each call spoils one argument and keeps the other valid, so neither failure can hide behind
    // the other.
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, nullptr, 65), kHidSuccess);
    EXPECT_NE(HidDevice_SetOutputReport_Interrupt(handle, report.data(), 0), kHidSuccess);
    // A failing status is not enough; nothing may have reached the device either.
    EXPECT_TRUE(TypeParam::Received("attenuator").empty());
}

// Each open gives a handle of its own; closing one leaves the others as they were.
TYPED_TEST_P(HidDeviceContract, HandlesAreTheirOwnAndCloseFreesThem) {
    TypeParam::Plug(this->Attenuator("attenuator"));
    ASSERT_EQ(Count(), 1u);
    const DeviceHandle first = this->Open(0);
    // The same index is opened twice without a new count, so an open must not use up its snapshot
    // entry.
    const DeviceHandle second = this->Open(0);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_NE(first, second);

    EXPECT_EQ(this->Close(first), kHidSuccess);
    EXPECT_EQ(HidDevice_IsOpened(second), TRUE);
    const Bytes report(65, 0x02);
    // Writing through the second handle shows that closing the first did not tear down anything
    // they share. The second is left for TearDown to close.
    EXPECT_EQ(HidDevice_SetOutputReport_Interrupt(second, report.data(), 65), kHidSuccess);
    EXPECT_EQ(TypeParam::Received("attenuator"), std::vector<Bytes>{report});
}

// A handle outlives its device's unplug as an open handle whose strings read back.
TYPED_TEST_P(HidDeviceContract, AnUnpluggedDevicesHandleStaysOpenWithItsStrings) {
    ContractDevice device = this->Attenuator("attenuator");
    device.serial = "SN-7";
    TypeParam::Plug(device);
    ASSERT_EQ(Count(), 1u);
    const DeviceHandle handle = this->Open(0);
    ASSERT_NE(handle, nullptr);

    TypeParam::Unplug("attenuator");
    // This count empties the snapshot, so the strings read below must come from what the handle
    // itself keeps.
    ASSERT_EQ(Count(), 0u);
    EXPECT_EQ(HidDevice_IsOpened(handle), TRUE);
    EXPECT_EQ(HandleString(handle, kPathString), "attenuator");
    EXPECT_EQ(HandleString(handle, kSerialString), "SN-7");
    EXPECT_EQ(this->Close(handle), kHidSuccess);
}

// GoogleTest checks this list against the tests defined above, so a new or renamed test must be
// entered here as well.
REGISTER_TYPED_TEST_SUITE_P(HidDeviceContract, ACountTakesTheDevicesWithBothIdsInThePlatformsOrder,
                            IndexCallsForOtherIdsThanTheCountsFail,
                            TheSnapshotStaysUntilTheNextCount,
                            EachTypeReadsItsStringAtTheIndexAndFromTheHandle,
                            AStringMustFitTheBufferWithItsTerminator,
                            LengthsAreTheDevicesAndWholeWritesReachIt,
                            AnEmptyOrMissingBufferIsNoWrite, HandlesAreTheirOwnAndCloseFreesThem,
                            AnUnpluggedDevicesHandleStaysOpenWithItsStrings);

}  // namespace contract
