// dravix-cli run in process on the simulated bench: command lines against attached virtual
// attenuators, with the exit status, both output streams and the reports each device received.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "hidlib/sim/bench.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct BenchDevice {
    BenchDevice(std::string path_, std::string serial_ = "",
                std::string product_ = "Step attenuator", hidsim::Faults faults_ = {})
        : path(std::move(path_)),
          serial(std::move(serial_)),
          product(std::move(product_)),
          faults(faults_) {}
    std::string path;
    std::string serial;  // empty: the bench's SIM0001, SIM0002, ...
    std::string product;
    hidsim::Faults faults;
};

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::vector<Bytes>> reports;  // per device, the start of every report tried
};

struct CliCase {
    const char* name;
    std::vector<BenchDevice> bench;
    std::vector<std::string> args;
    int status;
    std::string out;                          // all of standard output
    std::string errStart;                     // the start of standard error
    std::vector<std::vector<Bytes>> reports;  // per device; empty: no device received anything
};

// Two and three plain attenuators, as most cases need.
const std::vector<BenchDevice> kTwo = {{"sim://attenuator-1"}, {"sim://attenuator-2"}};
const std::vector<BenchDevice> kThree = {
    {"sim://attenuator-1"}, {"sim://attenuator-2"}, {"sim://attenuator-3"}};

hidsim::Faults UnreadablePath() {
    hidsim::Faults faults;
    faults.unreadablePath = true;
    return faults;
}
hidsim::Faults FailOpen() {
    hidsim::Faults faults;
    faults.failOpen = true;
    return faults;
}
hidsim::Faults FailWrite() {
    hidsim::Faults faults;
    faults.failWrite = true;
    return faults;
}

void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override { hidsim::Reset(); }
    void TearDown() override { hidsim::Reset(); }

    void Plug(const std::vector<BenchDevice>& bench) {
        for (const auto& device : bench) {
            hidsim::DeviceProperties properties;
            properties.path = device.path;
            properties.serial = device.serial;
            properties.product = device.product;
            const hidsim::DeviceId id = hidsim::Attach(properties);
            ASSERT_NE(id, hidsim::kNoDevice);
            hidsim::SetFaults(id, device.faults);
            m_devices.push_back(id);
        }
    }

    // Every report a device received is a full output report; the cases compare its start.
    Outcome Run(const std::vector<std::string>& args, std::size_t reportStart = 0) {
        std::ostringstream out;
        std::ostringstream err;
        Outcome outcome;
        outcome.status = RunCli(args, out, err);
        outcome.out = out.str();
        outcome.err = err.str();
        for (const auto id : m_devices) {
            std::vector<Bytes> starts;
            for (const auto& report : hidsim::Reports(id)) {
                EXPECT_EQ(report.bytes.size(), hidsim::kDefaultOutputReportLength);
                const std::size_t n = std::min(report.bytes.size(), reportStart);
                starts.emplace_back(report.bytes.begin(), report.bytes.begin() + n);
            }
            outcome.reports.push_back(std::move(starts));
        }
        return outcome;
    }

    std::vector<hidsim::DeviceId> m_devices;
};

class CliCommandLineTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

TEST_P(CliCommandLineTest, StatusOutputAndReports) {
    const CliCase& c = GetParam();
    Plug(c.bench);
    std::size_t longest = 0;
    for (const auto& device : c.reports) {
        for (const auto& report : device) {
            longest = std::max(longest, report.size());
        }
    }
    const Outcome outcome = Run(c.args, longest);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err.substr(0, c.errStart.size()), c.errStart) << outcome.err;
    if (c.errStart.empty()) {
        EXPECT_EQ(outcome.err, "");
    }
    std::vector<std::vector<Bytes>> expected = c.reports;
    expected.resize(c.bench.size());
    EXPECT_EQ(outcome.reports, expected);
}

const Bytes kLevel12 = {0x03, 0x00, 0x0C};

const std::string kTwoAttached =
    "Attached attenuators (index, path, serial number, product):\n"
    "  0\tsim://attenuator-1\tSIM0001\tStep attenuator\n"
    "  1\tsim://attenuator-2\tSIM0002\tStep attenuator\n";

const CliCase kCases[] = {
    // Listing.
    {"ListsEveryAttenuator",
     kTwo,
     {"list"},
     0,
     "0\tsim://attenuator-1\tSIM0001\tStep attenuator\n"
     "1\tsim://attenuator-2\tSIM0002\tStep attenuator\n",
     "",
     {}},
    {"ListsNothingWhenNoneAttached", {}, {"list"}, 0, "", "", {}},
    {"ListsAnUnreadablePathAsAnEmptyColumn",
     {{"sim://attenuator-1"},
      {"sim://attenuator-2", "", "", UnreadablePath()},
      {"sim://attenuator-3"}},
     {"list"},
     0,
     "0\tsim://attenuator-1\tSIM0001\tStep attenuator\n"
     "1\t\tSIM0002\t\n"
     "2\tsim://attenuator-3\tSIM0003\tStep attenuator\n",
     "",
     {}},
    {"ListShowsControlBytesEscaped",
     {{"sim://attenuator-1", "A\tB", "Bad\x1b[2J\nName"}},
     {"list"},
     0,
     "0\tsim://attenuator-1\tA\\x09B\tBad\\x1B[2J\\x0AName\n",
     "",
     {}},

    // Choosing the device.
    {"TheOnlyAttenuatorByDefault",
     {{"sim://attenuator-1"}},
     {"level", "12"},
     0,
     "Sent level 12 dB to sim://attenuator-1.\n",
     "",
     {{kLevel12}}},
    {"ByPathWithAsciiLetterCaseIgnored",
     kTwo,
     {"level", "12", "--path", "SIM://Attenuator-2"},
     0,
     "Sent level 12 dB to sim://attenuator-2.\n",
     "",
     {{}, {kLevel12}}},
    {"ByPathFoldingNothingButAsciiLetters",
     {{"sim://\xC3\xA9"}},
     {"level", "12", "--path", "sim://\xC3\x89"},
     1,
     "",
     "dravix-cli: No attached attenuator has the path sim://\xC3\x89.\n",
     {}},
    {"BySerial",
     kThree,
     {"level", "12", "--serial", "SIM0003"},
     0,
     "Sent level 12 dB to sim://attenuator-3.\n",
     "",
     {{}, {}, {kLevel12}}},
    {"DeviceChoiceBelongsToTheCommand",
     kTwo,
     {"--index", "1", "level", "12"},
     2,
     "",
     "dravix-cli: The following argument",
     {}},
    {"ByIndexAfterTheCommand",
     kTwo,
     {"level", "12", "--index", "1"},
     0,
     "Sent level 12 dB to sim://attenuator-2.\n",
     "",
     {{}, {kLevel12}}},
    {"ByIndexOfADeviceWhosePathIsUnreadable",
     {{"sim://attenuator-1"}, {"sim://attenuator-2", "", "", UnreadablePath()}},
     {"level", "12", "--index", "1"},
     0,
     "Sent level 12 dB to the attenuator at index 1.\n",
     "",
     {{}, {kLevel12}}},
    {"AnUnreadablePathIsNeverMatched",
     {{"sim://attenuator-1", "", "", UnreadablePath()}},
     {"level", "12", "--path", "sim://attenuator-1"},
     1,
     "",
     "dravix-cli: No attached attenuator has the path sim://attenuator-1.\n"
     "Attached attenuators (index, path, serial number, product):\n  0\t\tSIM0001\t\n",
     {}},
    {"NoneAttached", {}, {"level", "12"}, 1, "", "dravix-cli: No attenuator attached.\n", {}},
    {"SeveralAttachedAndNoChoice",
     kTwo,
     {"level", "12"},
     2,
     "",
     "dravix-cli: 2 attenuators attached; choose one with --path, --serial or --index.\n" +
         kTwoAttached,
     {}},
    {"UnknownPath",
     kTwo,
     {"level", "12", "--path", "sim://attenuator-9"},
     1,
     "",
     "dravix-cli: No attached attenuator has the path sim://attenuator-9.\n" + kTwoAttached,
     {}},
    {"UnknownSerial",
     kTwo,
     {"level", "12", "--serial", "SIM0009"},
     1,
     "",
     "dravix-cli: No attached attenuator has the serial number SIM0009.\n",
     {}},
    {"IndexBeyondTheEnumeration",
     kTwo,
     {"level", "12", "--index", "2"},
     1,
     "",
     "dravix-cli: No attached attenuator has the index 2.\n",
     {}},
    {"SerialSharedByTwo",
     {{"sim://attenuator-1", "X"}, {"sim://attenuator-2", "X"}},
     {"level", "12", "--serial", "X"},
     2,
     "",
     "dravix-cli: 2 attached attenuators have the serial number X; choose one with --path or "
     "--index.\n",
     {}},
    {"TwoKeysAtOnce",
     kTwo,
     {"level", "12", "--path", "sim://attenuator-1", "--index", "0"},
     2,
     "",
     "dravix-cli: --path excludes --index\nUsage: dravix-cli level",
     {}},
    {"NegativeIndex", kTwo, {"level", "12", "--index", "-1"}, 2, "", "dravix-cli: ", {}},

    // Device failures.
    {"OpenFails",
     {{"sim://attenuator-1", "", "", FailOpen()}},
     {"level", "12"},
     1,
     "",
     "dravix-cli: Failed to connect to sim://attenuator-1.\n",
     {}},
    {"WriteFailsAfterOneAttempt",
     {{"sim://attenuator-1", "", "", FailWrite()}},
     {"level", "12"},
     1,
     "",
     "dravix-cli: Failed to write the level report to sim://attenuator-1.\n",
     {{kLevel12}}},
    {"SwitchingWriteFails",
     {{"sim://attenuator-1", "", "", FailWrite()}},
     {"switching", "off"},
     1,
     "",
     "dravix-cli: Failed to write the switching report to sim://attenuator-1.\n",
     {{{0x02, 0x00}}}},

    // Levels, by the panel's rule and range, checked before any device is touched.
    {"LevelZero",
     {{"sim://attenuator-1"}},
     {"level", "0"},
     0,
     "Sent level 0 dB to sim://attenuator-1.\n",
     "",
     {{{0x03, 0x00, 0x00}}}},
    {"LevelThirty",
     {{"sim://attenuator-1"}},
     {"level", "30"},
     0,
     "Sent level 30 dB to sim://attenuator-1.\n",
     "",
     {{{0x03, 0x00, 0x1E}}}},
    {"LevelReadOnlyAsFarAsTheFieldHolds",
     {{"sim://attenuator-1"}},
     {"level", std::string(63, '0') + "7"},
     0,
     "Sent level 0 dB to sim://attenuator-1.\n",
     "",
     {{{0x03, 0x00, 0x00}}}},
    {"LevelNotAnInteger",
     {{"sim://attenuator-1"}},
     {"level", "abc"},
     2,
     "",
     "dravix-cli: level: Enter an integer.\n",
     {}},
    {"LevelEmpty",
     {{"sim://attenuator-1"}},
     {"level", ""},
     2,
     "",
     "dravix-cli: level: Enter an integer.\n",
     {}},
    {"LevelAboveRange",
     {{"sim://attenuator-1"}},
     {"level", "31"},
     2,
     "",
     "dravix-cli: level: Enter an integer between 0 and 30.\n",
     {}},
    {"LevelBelowRange",
     {{"sim://attenuator-1"}},
     {"level", "-1"},
     2,
     "",
     "dravix-cli: level: Enter an integer between 0 and 30.\n",
     {}},
    {"LevelOfTwentyDigits",
     {{"sim://attenuator-1"}},
     {"level", "12345678901234567890"},
     2,
     "",
     "dravix-cli: level: Enter an integer between 0 and 30.\n",
     {}},
    {"LevelValidatedBeforeTheChoice",
     kTwo,
     {"level", "31"},
     2,
     "",
     "dravix-cli: level: Enter an integer between 0 and 30.\n",
     {}},
    {"LevelMissing",
     {{"sim://attenuator-1"}},
     {"level"},
     2,
     "",
     "dravix-cli: N is required\nUsage: dravix-cli level",
     {}},

    // Steps and switching.
    {"StepsOne",
     {{"sim://attenuator-1"}},
     {"steps", "1"},
     0,
     "Sent step count 1 to sim://attenuator-1.\n",
     "",
     {{{0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}},
    {"StepsEight",
     {{"sim://attenuator-1"}},
     {"steps", "8"},
     0,
     "Sent step count 8 to sim://attenuator-1.\n",
     "",
     {{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}}},
    {"StepsZero",
     {{"sim://attenuator-1"}},
     {"steps", "0"},
     2,
     "",
     "dravix-cli: steps: Enter an integer between 1 and 8.\n",
     {}},
    {"StepsNine",
     {{"sim://attenuator-1"}},
     {"steps", "9"},
     2,
     "",
     "dravix-cli: steps: Enter an integer between 1 and 8.\n",
     {}},
    {"StepsNotAnInteger",
     {{"sim://attenuator-1"}},
     {"steps", "x"},
     2,
     "",
     "dravix-cli: steps: Enter an integer.\n",
     {}},
    {"SwitchingOn",
     {{"sim://attenuator-1"}},
     {"switching", "on"},
     0,
     "Sent switching on to sim://attenuator-1.\n",
     "",
     {{{0x02, 0x01}}}},
    {"SwitchingOff",
     {{"sim://attenuator-1"}},
     {"switching", "off"},
     0,
     "Sent switching off to sim://attenuator-1.\n",
     "",
     {{{0x02, 0x00}}}},
    {"SwitchingNeitherOnNorOff",
     {{"sim://attenuator-1"}},
     {"switching", "yes"},
     2,
     "",
     "dravix-cli: STATE: yes not in {on,off}\nUsage: dravix-cli switching",
     {}},

    // Usage.
    {"UnknownCommand",
     {{"sim://attenuator-1"}},
     {"reset"},
     2,
     "",
     "dravix-cli: The following argument was not expected: reset\nUsage: dravix-cli ",
     {}},
    {"UnknownOption",
     {{"sim://attenuator-1"}},
     {"level", "12", "--force"},
     2,
     "",
     "dravix-cli: The following argument was not expected: --force\nUsage: dravix-cli level",
     {}},
    {"ExtraArgument",
     {{"sim://attenuator-1"}},
     {"level", "12", "13"},
     2,
     "",
     "dravix-cli: The following argument was not expected: 13\n",
     {}},
    {"NoCommand",
     {{"sim://attenuator-1"}},
     {},
     2,
     "",
     "dravix-cli: A command is required.\nUsage: dravix-cli",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliCommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, JsonListReadsBackWithEveryField) {
    Plug({{"sim://attenuator-1", "", "Step \"attenuator\"\\1"},
          {"sim://attenuator-2", "", "", UnreadablePath()},
          {"sim://\xFF-\xC3\xA9", "S\x01"}});
    const Outcome outcome = Run({"list", "--json"});
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const auto list = nlohmann::json::parse(outcome.out);
    const auto expected = nlohmann::json::parse(R"([
        {"index": 0, "path": "sim://attenuator-1", "serial": "SIM0001",
         "product": "Step \"attenuator\"\\1"},
        {"index": 1, "path": null, "serial": "SIM0002", "product": ""},
        {"index": 2, "path": "sim://\uF7FF-é", "serial": "S\u0001", "product": "Step attenuator"}
    ])");
    EXPECT_EQ(list, expected) << outcome.out;
}

TEST_F(CliTest, JsonListOfNoneIsAnEmptyArray) {
    const Outcome outcome = Run({"list", "--json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(nlohmann::json::parse(outcome.out), nlohmann::json::array());
}

TEST_F(CliTest, HelpSaysNothingIsReadBack) {
    Plug({{"sim://attenuator-1"}});
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"level", "--help"},
                                                 {"steps", "-h"},
                                                 {"switching", "--help"}}) {
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.out.find("Nothing is read back"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.reports, std::vector<std::vector<Bytes>>{{}});
    }
    const Outcome list = Run({"list", "--help"});
    EXPECT_NE(list.out.find("Usage: dravix-cli list [OPTIONS]"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("--json"), std::string::npos);
}

TEST_F(CliTest, VersionOfToolAndLibrary) {
    hidsim::SetLibraryVersion({2, 7, FALSE, kHidSuccess});
    Outcome outcome = Run({"--version"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "dravix-cli " DRAVIX_VERSION "\nHID library 2.7 (debug build)\n");

    hidsim::SetLibraryVersion({2, 7, TRUE, 1});
    outcome = Run({"--version"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "dravix-cli " DRAVIX_VERSION "\n");
    EXPECT_EQ(outcome.err, "dravix-cli: The HID library did not report its version.\n");
}

// The device at the chosen index changes between the enumeration and the open: the listed
// path no longer reads back, and the other device must not get the report.
TEST_F(CliTest, NothingIsWrittenWhenTheChosenDeviceMovedBeforeTheOpen) {
    Plug(kTwo);
    std::uint32_t reads = 0;
    hidsim::SetEnumerationHook([&](std::uint32_t index) {
        // Three strings per index; after the last one, the first device is plugged in anew and
        // so moves to the end of the enumeration.
        if (index == 1 && ++reads == 3) {
            hidsim::Detach(m_devices[0]);
            hidsim::Reattach(m_devices[0]);
        }
    });
    const Outcome outcome = Run({"level", "12", "--path", "sim://attenuator-1"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "dravix-cli: The attached attenuators changed while sim://attenuator-1 was being "
              "opened; nothing was written. Try again.\n");
    EXPECT_EQ(outcome.reports, (std::vector<std::vector<Bytes>>{{}, {}}));
    EXPECT_EQ(hidsim::LiveHandles(), 0u);
}

}  // namespace
