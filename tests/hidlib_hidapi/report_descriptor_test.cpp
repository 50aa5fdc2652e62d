// The output report length the library derives from a device's report descriptor.
#include "hidlib/hidapi/report_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using Item = std::vector<std::uint8_t>;

struct LengthCase {
    std::string name;
    std::vector<Item> items;
    std::size_t expectedBytes;
};

std::vector<std::uint8_t> Join(const std::vector<Item>& items) {
    std::vector<std::uint8_t> bytes;
    for (const Item& item : items) {
        bytes.insert(bytes.end(), item.begin(), item.end());
    }
    return bytes;
}

// Parses the first `length` bytes from an allocation of exactly that size, so that a read past
// the end is caught under AddressSanitizer.
OutputReportLength ParseExact(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    const auto copy = std::make_unique<std::uint8_t[]>(length);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), copy.get());
    return ParseOutputReportLength(std::span<const std::uint8_t>(copy.get(), length));
}

const std::vector<LengthCase> kLengthCases = {
    {"ReportIdsOneToThreeTakeTheLongest",
     {
         {0x06, 0x00, 0xFF},  // Usage Page (vendor)
         {0x09, 0x01},        // Usage
         {0xA1, 0x01},        // Collection (Application)
         {0x15, 0x00},        // Logical Minimum 0
         {0x26, 0xFF, 0x00},  // Logical Maximum 255
         {0x75, 0x08},        // Report Size 8
         {0x85, 0x01},        // Report ID 1
         {0x95, 0x08},        // Report Count 8
         {0x09, 0x02},        // Usage
         {0x91, 0x02},        // Output: report 1, 8 bytes
         {0x85, 0x02},        // Report ID 2
         {0x95, 0x01},        // Report Count 1
         {0x09, 0x03},        // Usage
         {0x91, 0x02},        // Output: report 2, 1 byte
         {0x85, 0x03},        // Report ID 3
         {0x95, 0x02},        // Report Count 2
         {0x09, 0x04},        // Usage
         {0x91, 0x02},        // Output: report 3, 2 bytes
         {0xC0},              // End Collection
     },
     9},
    {"SingleReportWithoutIdsStillCountsTheIdByte",
     {
         {0x06, 0x00, 0xFF},  // Usage Page (vendor)
         {0x09, 0x01},        // Usage
         {0xA1, 0x01},        // Collection (Application)
         {0x75, 0x08},        // Report Size 8
         {0x95, 0x02},        // Report Count 2
         {0x09, 0x02},        // Usage
         {0x91, 0x02},        // Output: 2 bytes
         {0xC0},              // End Collection
     },
     3},
    {"BitsOfOneReportAddUpBeforeRounding",
     {
         {0x75, 0x01},  // Report Size 1
         {0x95, 0x05},  // Report Count 5
         {0x91, 0x02},  // Output: 5 bits
         {0x75, 0x03},  // Report Size 3
         {0x95, 0x01},  // Report Count 1
         {0x91, 0x01},  // Output (constant): 3 bits of padding
         {0x75, 0x04},  // Report Size 4
         {0x91, 0x02},  // Output: 4 bits, 12 in all
     },
     3},
    {"ItemsOfOneReportIdAddUpWhenInterleaved",
     {
         {0x75, 0x08},  // Report Size 8
         {0x95, 0x02},  // Report Count 2
         {0x85, 0x01},  // Report ID 1
         {0x91, 0x02},  // Output: report 1, 2 bytes
         {0x85, 0x02},  // Report ID 2
         {0x95, 0x03},  // Report Count 3
         {0x91, 0x02},  // Output: report 2, 3 bytes
         {0x85, 0x01},  // Report ID 1
         {0x95, 0x02},  // Report Count 2
         {0x91, 0x02},  // Output: report 1, 4 bytes in all
     },
     5},
    {"VendorReportOf64Bytes",
     {
         {0x06, 0x00, 0xFF},  // Usage Page (vendor)
         {0x09, 0x01},        // Usage
         {0xA1, 0x01},        // Collection (Application)
         {0x15, 0x00},        // Logical Minimum 0
         {0x26, 0xFF, 0x00},  // Logical Maximum 255
         {0x75, 0x08},        // Report Size 8
         {0x95, 0x40},        // Report Count 64
         {0x09, 0x01},        // Usage
         {0x81, 0x02},        // Input: 64 bytes
         {0x09, 0x01},        // Usage
         {0x91, 0x02},        // Output: 64 bytes
         {0xC0},              // End Collection
     },
     65},
    {"InputAndFeatureItemsDoNotCount",
     {
         {0x75, 0x08},  // Report Size 8
         {0x95, 0x10},  // Report Count 16
         {0x81, 0x02},  // Input: 16 bytes
         {0x95, 0x20},  // Report Count 32
         {0xB1, 0x02},  // Feature: 32 bytes
         {0x95, 0x02},  // Report Count 2
         {0x91, 0x02},  // Output: 2 bytes
     },
     3},
    {"PopRestoresASmallerReportSize",
     {
         {0x75, 0x08},  // Report Size 8
         {0x95, 0x02},  // Report Count 2
         {0xA4},        // Push
         {0x75, 0x10},  // Report Size 16
         {0xB4},        // Pop: Report Size 8 again
         {0x91, 0x02},  // Output: 2 bytes
     },
     3},
    {"PopRestoresTheReportId",
     {
         {0x85, 0x01},  // Report ID 1
         {0x75, 0x08},  // Report Size 8
         {0x95, 0x04},  // Report Count 4
         {0xA4},        // Push
         {0x85, 0x02},  // Report ID 2
         {0x95, 0x01},  // Report Count 1
         {0x91, 0x02},  // Output: report 2, 1 byte
         {0xB4},        // Pop: Report ID 1, Report Count 4
         {0x91, 0x02},  // Output: report 1, 4 bytes
     },
     5},
    {"NestedPushesPopInReverse",
     {
         {0x75, 0x08},  // Report Size 8
         {0x95, 0x01},  // Report Count 1
         {0xA4},        // Push
         {0x95, 0x02},  // Report Count 2
         {0xA4},        // Push
         {0x95, 0x03},  // Report Count 3
         {0xB4},        // Pop: Report Count 2
         {0xB4},        // Pop: Report Count 1
         {0x91, 0x02},  // Output: 1 byte
     },
     2},
    {"FourByteItemsAreSkippedWhole",
     {
         {0x76, 0x08, 0x00},              // Report Size 8, two data bytes
         {0x27, 0xFF, 0xFF, 0x00, 0x00},  // Logical Maximum, four data bytes
         {0x67, 0x95, 0x10, 0x91, 0x02},  // Unit, data that reads like items
         {0x97, 0x40, 0x00, 0x00, 0x00},  // Report Count 64, four data bytes
         {0x0B, 0x01, 0x00, 0x00, 0xFF},  // Usage, four data bytes
         {0x91, 0x02},                    // Output: 64 bytes
     },
     65},
    {"LongItemsAreSkipped",
     {
         {0x75, 0x08},                                // Report Size 8
         {0xFE, 0x04, 0x20, 0x95, 0x10, 0x91, 0x02},  // long item, data that reads like items
         {0x95, 0x01},                                // Report Count 1
         {0x91, 0x02},                                // Output: 1 byte
     },
     2},
    {"LongestReportThatFitsTheLength",
     {
         {0x75, 0x08},        // Report Size 8
         {0x96, 0xFE, 0xFF},  // Report Count 65534
         {0x91, 0x02},        // Output: 65534 bytes
     },
     65535},
    {"InputOnlyHasNoOutputReport",
     {
         {0x05, 0x01},  // Usage Page (generic desktop)
         {0x09, 0x06},  // Usage (keyboard)
         {0xA1, 0x01},  // Collection (Application)
         {0x75, 0x08},  // Report Size 8
         {0x95, 0x08},  // Report Count 8
         {0x81, 0x00},  // Input: 8 bytes
         {0xC0},        // End Collection
     },
     0},
    {"EmptyDescriptorHasNoOutputReport", {}, 0},
};

class OutputLengthTest : public testing::TestWithParam<LengthCase> {};

TEST_P(OutputLengthTest, GivesTheLongestOutputReportWithItsIdByte) {
    const std::vector<std::uint8_t> bytes = Join(GetParam().items);
    const OutputReportLength length = ParseExact(bytes, bytes.size());
    EXPECT_EQ(length.error, DescriptorError::kNone);
    EXPECT_EQ(length.bytes, GetParam().expectedBytes);
}

// A descriptor cut anywhere inside an item is truncated; cut between items it is a shorter,
// valid descriptor.
TEST_P(OutputLengthTest, EveryCutInsideAnItemIsTruncated) {
    const std::vector<std::uint8_t> bytes = Join(GetParam().items);
    std::size_t itemStart = 0;
    for (const Item& item : GetParam().items) {
        EXPECT_EQ(ParseExact(bytes, itemStart).error, DescriptorError::kNone)
            << "cut before the item at " << itemStart;
        for (std::size_t inside = 1; inside < item.size(); ++inside) {
            EXPECT_EQ(ParseExact(bytes, itemStart + inside).error, DescriptorError::kTruncatedItem)
                << "cut " << inside << " bytes into the item at " << itemStart;
        }
        itemStart += item.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, OutputLengthTest, testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return info.param.name; });

struct ErrorCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    DescriptorError expected;
};

const std::vector<ErrorCase> kErrorCases = {
    {"ItemDataRunsPastTheEnd", {0x75, 0x08, 0x95}, DescriptorError::kTruncatedItem},
    {"FourByteItemCutShort", {0x75, 0x08, 0x27, 0xFF, 0xFF}, DescriptorError::kTruncatedItem},
    {"LongItemWithoutItsHeader", {0x75, 0x08, 0xFE, 0x02}, DescriptorError::kTruncatedItem},
    {"LongItemDataRunsPastTheEnd", {0xFE, 0x05, 0x10, 0x00, 0x91}, DescriptorError::kTruncatedItem},
    {"PopWithoutPush",
     {0x75, 0x08, 0xB4, 0x95, 0x01, 0x91, 0x02},
     DescriptorError::kPopWithoutPush},
    {"MorePopsThanPushes", {0xA4, 0xB4, 0xB4}, DescriptorError::kPopWithoutPush},
    {"ReportIdZero",
     {0x85, 0x00, 0x75, 0x08, 0x95, 0x01, 0x91, 0x02},
     DescriptorError::kBadReportId},
    {"ReportIdWithoutData", {0x84}, DescriptorError::kBadReportId},
    {"ReportIdWiderThanAByte", {0x86, 0x00, 0x01}, DescriptorError::kBadReportId},
    {"ReportOneByteTooLong",
     {0x75, 0x08, 0x96, 0xFF, 0xFF, 0x91, 0x02},
     DescriptorError::kReportTooLong},
    {"ItemsAddingUpTooLong",
     {0x75, 0x08, 0x96, 0x40, 0x9C, 0x91, 0x02, 0x91, 0x02},
     DescriptorError::kReportTooLong},
    {"SizeTimesCountBeyond32Bits",
     {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0x02},
     DescriptorError::kReportTooLong},
};

class DescriptorErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(DescriptorErrorTest, IsReportedAsSuch) {
    const std::vector<std::uint8_t>& bytes = GetParam().bytes;
    EXPECT_EQ(ParseExact(bytes, bytes.size()).error, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorErrorTest, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
