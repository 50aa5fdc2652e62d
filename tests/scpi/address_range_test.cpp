// Client ranges for --allow.
#include <gtest/gtest.h>

#include "server/address_range.h"
#include "server/listen_address.h"

namespace {

struct RangeCase {
    const char* range;
    const char* peer;
    bool contained;
};

class AddressRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(AddressRangeTest, ContainsExactlyItsAddresses) {
    const auto range = scpi::ParseAddressRange(GetParam().range);
    // Ends the case here if the text does not parse, because the next statement dereferences the
    // result.
    ASSERT_TRUE(range) << GetParam().range;
    EXPECT_EQ(range->Contains(asio::ip::make_address(GetParam().peer)), GetParam().contained)
        << GetParam().range << " " << GetParam().peer;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, AddressRangeTest, ::testing::Values(
    RangeCase{"192.168.1.0/24", "192.168.1.77", true},
    RangeCase{"192.168.1.0/24", "192.168.2.1", false},
    RangeCase{"192.168.1.0/24", "::ffff:192.168.1.5", true},
    RangeCase{"10.0.0.7", "10.0.0.7", true},
    RangeCase{"10.0.0.7", "10.0.0.8", false},
    RangeCase{"10.1.128.0/17", "10.1.255.255", true},
    RangeCase{"10.1.128.0/17", "10.1.127.255", false},
    RangeCase{"0.0.0.0/0", "203.0.113.9", true},
    RangeCase{"0.0.0.0/0", "2001:db8::1", false},
    RangeCase{"fd00::/8", "fd12:3456::1", true},
    RangeCase{"fd00::/8", "fe80::1", false},
    RangeCase{"::1", "::1", true},
    RangeCase{"::1", "127.0.0.1", false}));
// clang-format on

TEST(ParseAddressRange, RefusesWhatIsNoRange) {
    for (const char* text :
         {"", "/24", "192.168.1.0/", "192.168.1.0/33", "192.168.1.0/x", "192.168.1.0/24/8",
          "192.168.1.1/24", "localhost", "fd00::/129", "192.168.1.0/-1", "192.168.1.0/ 24"}) {
        EXPECT_FALSE(scpi::ParseAddressRange(text)) << text;
    }
}

}  // namespace

namespace {

TEST(ParseListenAddress, ReadsAddressAndPortOnly) {
    struct Case {
        const char* text;
        const char* endpoint;  // as EndpointText writes it; null: refused
    };
    // Ports run from 0 to 65535. An IPv6 address needs brackets, since its own colons would hide
    // where the port starts, and an IPv4 address must not have them. Host names are refused.
    const Case cases[] = {
        {"127.0.0.1:5025", "127.0.0.1:5025"},
        {"0.0.0.0:0", "0.0.0.0:0"},
        {"[::1]:5025", "[::1]:5025"},
        {"[::]:65535", "[::]:65535"},
        {"127.0.0.1", nullptr},
        {"127.0.0.1:", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:50x", nullptr},
        {"127.0.0.1:-1", nullptr},
        {"::1:5025", nullptr},
        {"[127.0.0.1]:5025", nullptr},
        {"localhost:5025", nullptr},
        {":5025", nullptr},
    };
    for (const Case& c : cases) {
        const auto endpoint = scpi::ParseListenAddress(c.text);
        if (c.endpoint == nullptr) {
            EXPECT_FALSE(endpoint) << c.text;
        } else {
            ASSERT_TRUE(endpoint) << c.text;
            EXPECT_EQ(scpi::EndpointText(*endpoint), c.endpoint);
        }
    }
}

}  // namespace

namespace {

// Every door lets clients in by the same rule.
TEST(ClientAllowed, LoopbackWithoutRangesElseOnlyTheRanges) {
    const std::vector<scpi::AddressRange> none;
    // Both results are dereferenced unchecked, so these texts must stay valid ranges.
    const std::vector<scpi::AddressRange> lan = {*scpi::ParseAddressRange("192.168.1.0/24"),
                                                 *scpi::ParseAddressRange("fd00::/8")};
    struct Case {
        // A reference to one of the two vectors above, which must outlive the table.
        const std::vector<scpi::AddressRange>& allowed;
        const char* peer;
        bool allowed_;
    };
    const Case cases[] = {
        {none, "127.0.0.1", true},    {none, "127.9.9.9", true},
        {none, "::1", true},          {none, "::ffff:127.0.0.1", true},
        {none, "192.168.1.5", false}, {none, "::ffff:192.168.1.5", false},
        {lan, "192.168.1.5", true},   {lan, "::ffff:192.168.1.5", true},
        {lan, "fd00::9", true},       {lan, "192.168.2.5", false},
        {lan, "127.0.0.1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scpi::ClientAllowed(c.allowed, asio::ip::make_address(c.peer)), c.allowed_)
            << c.peer << " with " << c.allowed.size() << " ranges";
    }
}

}  // namespace
