/*
 * Tests how a device choice that names an alias becomes a choice by serial number, and which names
 * may be aliases at all. ResolveAlias is run over the one fixed table kAliases, and its answer is
 * compared with the whole expected choice, so a path or index that should vanish or stay is
 * checked too. AliasNameProblem is judged by whether its text is empty.
 */
#include <gtest/gtest.h>

#include "device/device_aliases.h"

namespace {

// SER-1 is both the serial number behind tx and an alias of its own. Following the chain from tx
// would end at SER-9, so the expected SER-1 shows that one lookup was made.
const DeviceAliases kAliases = {{"rx", "SER-2"}, {"tx", "SER-1"}, {"SER-1", "SER-9"}};

struct ResolveCase {
    const char* name;
    DeviceChoice given;
    DeviceChoice resolved;
};

void PrintTo(const ResolveCase& c, std::ostream* os) {
    *os << c.name;
}

// Compares all three ways of choosing, so a resolved path must also have been cleared: rx as a
// path has to give SER-2 with no path left.
bool operator==(const DeviceChoice& a, const DeviceChoice& b) {
    return a.path == b.path && a.serial == b.serial && a.index == b.index;
}

class ResolveAliases : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveAliases, BecomeTheirSerialNumber) {
    const ResolveCase& c = GetParam();
    EXPECT_TRUE(ResolveAlias(c.given, kAliases) == c.resolved);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceAliases, ResolveAliases,
    testing::Values(
        ResolveCase{"PathByAlias", {"rx", {}, {}}, {{}, "SER-2", {}}},
        ResolveCase{"SerialByAlias", {{}, "rx", {}}, {{}, "SER-2", {}}},
        // An alias is looked up once: its serial number is not itself taken for an alias.
        ResolveCase{"NoChainOfAliases", {{}, "tx", {}}, {{}, "SER-1", {}}},
        ResolveCase{"AliasOverTheSerialItSpells", {{}, "SER-1", {}}, {{}, "SER-9", {}}},
        ResolveCase{"CaseMatters", {"RX", {}, {}}, {"RX", {}, {}}},
        ResolveCase{"PathUnchanged", {"/dev/hidraw1", {}, {}}, {"/dev/hidraw1", {}, {}}},
        ResolveCase{"IndexUnchanged", {{}, {}, 1}, {{}, {}, 1}},
        ResolveCase{"NoKeyUnchanged", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct NameCase {
    const char* name;
    std::string alias;
    bool fine;
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class AliasNames : public testing::TestWithParam<NameCase> {};

TEST_P(AliasNames, AreWordsThatNoPathLooksLike) {
    const NameCase& c = GetParam();
    // The reason is streamed as well, so a name refused against expectation shows why.
    EXPECT_EQ(AliasNameProblem(c.alias).empty(), c.fine) << AliasNameProblem(c.alias);
}

INSTANTIATE_TEST_SUITE_P(
    DeviceAliases, AliasNames,
    testing::Values(NameCase{"Word", "bench-a", true}, NameCase{"DotsAndDigits", "rx.2_b", true},
                    NameCase{"DigitFirst", "2nd", true}, NameCase{"Empty", "", false},
                    NameCase{"Hidraw", "/dev/hidraw0", false},
                    NameCase{"WindowsPath", "\\\\?\\hid#vid_10c4", false},
                    NameCase{"SimPath", "sim://attenuator-1", false},
                    NameCase{"DriveLetter", "c:", false}, NameCase{"Space", "a b", false},
                    NameCase{"DashFirst", "-x", false},
                    NameCase{"SixtyFourLetters", std::string(64, 'a'), true},
                    NameCase{"SixtyFiveLetters", std::string(65, 'a'), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
