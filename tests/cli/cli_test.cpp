// dravix-cli run in process on the simulated bench: command lines against attached virtual
// attenuators, with the exit status, both output streams and the reports each device received.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command.h"
#include "hidlib/sim/bench.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct BenchDevice {
    // The faults come last, so a row that wants one has to spell out the serial number and the
    // product too. Such rows pass both empty: the bench then fills in the serial number, but the
    // product stays empty, which is why their listings end in an empty column.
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

// The reports have one entry per plugged device, in the order of plugging. A device that received
// nothing has an empty list there rather than no entry, so positions keep matching the bench.
struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::vector<Bytes>> reports;  // per device, the start of every report tried
};

// An empty errStart is a claim of its own: standard error must then be empty. Otherwise only its
// start is compared, which lets a row leave out the rest of a usage text or a listing.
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

// The device is still enumerated and can be opened by its index; only its path cannot be read.
// Listings show an empty column or a JSON null for it, and --path does not match it.
hidsim::Faults UnreadablePath() {
    hidsim::Faults faults;
    faults.unreadablePath = true;
    return faults;
}
// The failure comes before a report can be written, so the cases using it expect no reports.
hidsim::Faults FailOpen() {
    hidsim::Faults faults;
    faults.failOpen = true;
    return faults;
}
// The open succeeds and the write fails. The bench still records the report that was tried, so
// these cases expect one report along with exit status 1.
hidsim::Faults FailWrite() {
    hidsim::Faults faults;
    faults.failWrite = true;
    return faults;
}

// Every table's case prints as its name.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// case types. The constraint leaves out types without a name member, such as CommandOfCase.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The bench is one global state for the process, so it is reset on both sides of each test:
// before, to start without devices, and after, to leave none to the tests that follow.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override { hidsim::Reset(); }
    void TearDown() override { hidsim::Reset(); }

    // Devices are attached in the order given, and that order gives the indexes and the serial
    // numbers SIM0001, SIM0002 and so on. A second call adds to the bench instead of replacing it,
    // which one test uses to turn a single attenuator into two.
    void Plug(const std::vector<BenchDevice>& bench) {
        for (const auto& device : bench) {
            hidsim::DeviceProperties properties;
            properties.path = device.path;
            properties.serial = device.serial;
            properties.product = device.product;
            const hidsim::DeviceId id = hidsim::Attach(properties);
            // An ASSERT in a helper returns from the helper only: the test goes on with the
            // remaining devices not plugged in, and the failure is on record.
            ASSERT_NE(id, hidsim::kNoDevice);
            hidsim::SetFaults(id, device.faults);
            m_devices.push_back(id);
        }
    }

    // Every report a device received is a full output report; the cases compare its start.
    Outcome Run(const std::vector<std::string>& args, std::size_t reportStart = 0,
                const CliProgram& program = {}) {
        // The tool writes to the streams it is given, so it runs within the test process and both
        // outputs can be compared as strings. The bench is not reset here, so several runs in one
        // test see the same devices.
        std::ostringstream out;
        std::ostringstream err;
        Outcome outcome;
        outcome.status = RunCli(args, out, err, program);
        outcome.out = out.str();
        outcome.err = err.str();
        for (const auto id : m_devices) {
            std::vector<Bytes> starts;
            for (const auto& report : hidsim::Reports(id)) {
                // Checked for every report of every device from Plug. A test that needs another
                // report length therefore attaches its device itself and calls RunCli directly.
                EXPECT_EQ(report.bytes.size(), hidsim::kDefaultOutputReportLength);
                // With the default reportStart of 0 each report is cut to nothing but keeps its
                // entry, so a report that should not have been sent still makes the comparison
                // with an empty list fail.
                const std::size_t n = std::min(report.bytes.size(), reportStart);
                starts.emplace_back(report.bytes.begin(), report.bytes.begin() + n);
            }
            outcome.reports.push_back(std::move(starts));
        }
        return outcome;
    }

    // In the order of plugging, so m_devices[0] is the first device plugged in. Devices attached
    // directly with hidsim::Attach are not in it, and Run does not collect their reports.
    std::vector<hidsim::DeviceId> m_devices;
};

class CliCommandLineTest : public CliTest, public ::testing::WithParamInterface<CliCase> {};

// A row is plugged in, run once and compared on all four results. Reports are compared by the
// leading bytes that the row gives, so a row need not spell out the rest of a full report.
TEST_P(CliCommandLineTest, StatusOutputAndReports) {
    const CliCase& c = GetParam();
    Plug(c.bench);
    // The longest start in the row decides how much of every report is kept: 3 bytes for kLevel12,
    // 9 for a step count. All starts in one row must therefore be equally long, or the shorter
    // ones would not match.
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
    // An empty start matches the beginning of any text, so without this check a row that expects
    // silence would accept every message.
    if (c.errStart.empty()) {
        EXPECT_EQ(outcome.err, "");
    }
    std::vector<std::vector<Bytes>> expected = c.reports;
    // Rows leave out trailing devices that receive nothing. Padding makes {} into {{}, {}} for a
    // bench of two, the shape that Run returns.
    expected.resize(c.bench.size());
    EXPECT_EQ(outcome.reports, expected);
}

// The last byte is the level itself, 12 being 0x0C, just as the row for level 30 ends in 0x1E.
const Bytes kLevel12 = {0x03, 0x00, 0x0C};

// What standard error shows after a failed choice: a heading, then the lines of list indented by
// two spaces. It is defined before kCases because globals in one source file are initialized in
// order, and the rows build strings from it.
const std::string kTwoAttached =
    "Attached attenuators (index, path, serial number, product):\n"
    "  0\tsim://attenuator-1\tSIM0001\tStep attenuator\n"
    "  1\tsim://attenuator-2\tSIM0002\tStep attenuator\n";

// Exit status 1 means that a device is missing or fails, and 2 that the command line has to
// change, which includes a choice that fits several devices. Listing an empty bench is still 0.
// Control bytes are shown escaped, so the tab in "A\tB" appears as \x09 and cannot be taken for a
// column break. Of the step counts, 1 sends seven bytes of 0xFF after the first two and 8 sends
// seven of 0x00. Paths ignore the case of ASCII letters only: the bytes C3 A9 and C3 89, é and É
// in UTF-8, stay different.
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
    {"ListsNothingWhenNoneAttachedAndSaysSo",
     {},
     {"list"},
     0,
     "",
     "dravix-cli: No attenuator attached.\n",
     {}},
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
    {"ByIndexBeforeTheCommand",
     kTwo,
     {"--index", "1", "level", "12"},
     0,
     "Sent level 12 dB to sim://attenuator-2.\n",
     "",
     {{}, {kLevel12}}},
    {"ByPathBeforeTheCommandInOneWord",
     kTwo,
     {"--path=sim://attenuator-2", "level", "12"},
     0,
     "Sent level 12 dB to sim://attenuator-2.\n",
     "",
     {{}, {kLevel12}}},
    {"APathBeforeTheCommandMayBeACommandsName",
     {{"level"}, {"sim://attenuator-2"}},
     {"--path", "level", "level", "12"},
     0,
     "Sent level 12 dB to level.\n",
     "",
     {{kLevel12}}},
    {"TwoKeysEitherSideOfTheCommand",
     kTwo,
     {"--serial", "SIM0001", "level", "12", "--index", "0"},
     2,
     "",
     "dravix-cli: --serial excludes --index\nUsage: dravix-cli level",
     {}},
    {"ListTakesNoDeviceChoice",
     kTwo,
     {"--index", "0", "list"},
     2,
     "",
     "dravix-cli: The following arguments were not expected: --index 0\nUsage: dravix-cli list",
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
    {"NegativeIndex",
     kTwo,
     {"level", "12", "--index", "-1"},
     2,
     "",
     "dravix-cli: --index: \"-1\" is not an index of list: 0, 1, 2 and so on.\n"
     "Usage: dravix-cli level",
     {}},
    {"IndexInAnyDecimalForm",
     kTwo,
     {"level", "12", "--index", "1.0E0"},
     0,
     "Sent level 12 dB to sim://attenuator-2.\n",
     "",
     {{}, {kLevel12}}},
    {"EmptyPath",
     kTwo,
     {"level", "12", "--path", ""},
     2,
     "",
     "dravix-cli: --path: an empty path names no attenuator; `list` shows their paths.\n"
     "Usage: dravix-cli level",
     {}},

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

    // Levels, read as the server reads SCPI numbers, checked before any device is touched.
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
    {"LevelWithAnyNumberOfLeadingZeros",
     {{"sim://attenuator-1"}},
     {"level", std::string(63, '0') + "7"},
     0,
     "Sent level 7 dB to sim://attenuator-1.\n",
     "",
     {{{0x03, 0x00, 0x07}}}},
    {"LevelNotANumber",
     {{"sim://attenuator-1"}},
     {"level", "12abc"},
     2,
     "",
     "dravix-cli: level: \"12abc\" is not a whole number from 0 to 30.\n",
     {}},
    {"LevelAboveRange",
     {{"sim://attenuator-1"}},
     {"level", "31"},
     2,
     "",
     "dravix-cli: level: \"31\" is not a whole number from 0 to 30.\n",
     {}},
    {"LevelOfTwentyDigits",
     {{"sim://attenuator-1"}},
     {"level", "12345678901234567890"},
     2,
     "",
     "dravix-cli: level: \"12345678901234567890\" is not a whole number from 0 to 30.\n",
     {}},
    {"LevelWithControlBytesShownEscaped",
     {{"sim://attenuator-1"}},
     {"level", "1\x1b[2J"},
     2,
     "",
     "dravix-cli: level: \"1\\x1B[2J\" is not a whole number from 0 to 30.\n",
     {}},
    {"LevelValidatedBeforeTheChoice",
     kTwo,
     {"level", "31"},
     2,
     "",
     "dravix-cli: level: \"31\" is not a whole number from 0 to 30.\n",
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
     "dravix-cli: steps: \"0\" is not a whole number from 1 to 8.\n",
     {}},
    {"StepsNine",
     {{"sim://attenuator-1"}},
     {"steps", "9"},
     2,
     "",
     "dravix-cli: steps: \"9\" is not a whole number from 1 to 8.\n",
     {}},
    {"StepsInAnyDecimalForm",
     {{"sim://attenuator-1"}},
     {"steps", "8E0"},
     0,
     "Sent step count 8 to sim://attenuator-1.\n",
     "",
     {{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}}},
    {"StepsWithAFraction",
     {{"sim://attenuator-1"}},
     {"steps", "2.5"},
     2,
     "",
     "dravix-cli: steps: \"2.5\" is not a whole number from 1 to 8.\n",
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
    {"SwitchingOnInCapitals",
     {{"sim://attenuator-1"}},
     {"switching", "ON"},
     0,
     "Sent switching on to sim://attenuator-1.\n",
     "",
     {{{0x02, 0x01}}}},
    {"SwitchingOffAsZero",
     {{"sim://attenuator-1"}},
     {"switching", "0"},
     0,
     "Sent switching off to sim://attenuator-1.\n",
     "",
     {{{0x02, 0x00}}}},
    {"SwitchingOnAsOne",
     {{"sim://attenuator-1"}},
     {"switching", "1"},
     0,
     "Sent switching on to sim://attenuator-1.\n",
     "",
     {{{0x02, 0x01}}}},
    {"SwitchingOffInMixedCase",
     {{"sim://attenuator-1"}},
     {"switching", "oFf"},
     0,
     "Sent switching off to sim://attenuator-1.\n",
     "",
     {{{0x02, 0x00}}}},
    {"SwitchingNeitherOnNorOff",
     {{"sim://attenuator-1"}},
     {"switching", "yes"},
     2,
     "",
     "dravix-cli: switching: \"yes\" is not on, off, 1 or 0.\n",
     {}},
    {"SwitchingTwo",
     {{"sim://attenuator-1"}},
     {"switching", "2"},
     2,
     "",
     "dravix-cli: switching: \"2\" is not on, off, 1 or 0.\n",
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
    {"ExtraArgumentsInTheOrderTyped",
     {{"sim://attenuator-1"}},
     {"--force", "level", "12", "13", "14"},
     2,
     "",
     "dravix-cli: The following arguments were not expected: --force 13 14\n"
     "Usage: dravix-cli level",
     {}},
    {"NoCommand",
     {{"sim://attenuator-1"}},
     {},
     2,
     "",
     "dravix-cli: A command is required.\nUsage: dravix-cli",
     {}},
};

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique within the
// suite and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, CliCommandLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, JsonListReadsBackWithEveryField) {
    // The three devices cover what JSON has to treat specially: quotes and a backslash, a path
    // that cannot be read, and a path with a byte that is not valid UTF-8 beside a valid two-byte
    // character, with a control byte in the serial number.
    Plug({{"sim://attenuator-1", "", "Step \"attenuator\"\\1"},
          {"sim://attenuator-2", "", "", UnreadablePath()},
          {"sim://\xFF-\xC3\xA9", "S\x01"}});
    const Outcome outcome = Run({"list", "--json"});
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const auto list = nlohmann::json::parse(outcome.out);
    // Parsed values are compared, so member order and spacing do not matter. The unreadable path
    // is null, while an empty product stays an empty string. The stray byte 0xFF is expected as
    // the private-use character U+F7FF, and the valid pair C3 A9 next to it comes through as é.
    const auto expected = nlohmann::json::parse(R"([
        {"index": 0, "path": "sim://attenuator-1", "serial": "SIM0001",
         "product": "Step \"attenuator\"\\1"},
        {"index": 1, "path": null, "serial": "SIM0002", "product": ""},
        {"index": 2, "path": "sim://\uF7FF-é", "serial": "S\u0001", "product": "Step attenuator"}
    ])");
    EXPECT_EQ(list, expected) << outcome.out;
}

TEST_F(CliTest, JsonListOfNoneIsAnEmptyArrayAndNothingElse) {
    const Outcome outcome = Run({"list", "--json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(nlohmann::json::parse(outcome.out), nlohmann::json::array());
    // The plain list explains an empty bench on standard error. With --json the empty array
    // already says it, so the notice has to be absent.
    EXPECT_EQ(outcome.err, "");
}

// Level texts as the server reads SCPI numbers: whole numbers in any decimal form, nothing cut.
struct LevelTextCase {
    const char* name;
    std::string text;
    std::optional<int> level;  // empty: refused
};

class CliLevelTextTest : public CliTest, public ::testing::WithParamInterface<LevelTextCase> {};

// Three bytes are enough to see the level, which is the third. A refused text must leave the
// attached device without any report, not merely give an error.
TEST_P(CliLevelTextTest, ReadExactlyOrRefusedWithNothingWritten) {
    const LevelTextCase& c = GetParam();
    Plug({{"sim://attenuator-1"}});
    const Outcome outcome = Run({"level", c.text}, 3);
    if (c.level) {
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // An accepted level lies between 0 and 30, so the cast to a byte loses nothing.
        const auto byte = static_cast<std::uint8_t>(*c.level);
        EXPECT_EQ(outcome.reports, (std::vector<std::vector<Bytes>>{{{0x03, 0x00, byte}}}));
    } else {
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        // The text is expected back unchanged between the quotes. That holds for refused rows
        // without control bytes only, since the message shows those bytes escaped.
        EXPECT_EQ(outcome.err,
                  "dravix-cli: level: \"" + c.text + "\" is not a whole number from 0 to 30.\n");
        EXPECT_EQ(outcome.reports, std::vector<std::vector<Bytes>>{{}});
    }
}

// Each accepted row is a decimal form of a whole number: 1.2E1 and 120e-1 are both 12, and -0 is
// 0. Blanks may surround the number but not split it. 29.9999999999999999999 is refused although
// the nearest double is 30, so the digits have to be read exactly; 1E400, too large for a double,
// is refused like any other level above 30.
const LevelTextCase kLevelTexts[] = {
    {"Plain", "12", 12},
    {"Signed", "+12", 12},
    {"PointZero", "12.0", 12},
    {"Exponent", "1.2E1", 12},
    {"LowerCaseExponent", "1e1", 10},
    {"NegativeExponent", "120e-1", 12},
    {"BlanksAround", " 12\t", 12},
    {"NegativeZero", "-0", 0},
    {"TopInAnotherForm", "3.0e1", 30},
    {"TrailingLetters", "12abc", {}},
    {"Fraction", "12.5", {}},
    {"Hexadecimal", "0x0A", {}},
    {"Empty", "", {}},
    {"BlanksOnly", "  ", {}},
    {"ExponentWithoutDigits", "1e", {}},
    {"Unit", "12 dB", {}},
    {"BlankInside", "1 2", {}},
    {"JustBelowAWholeNumber", "29.9999999999999999999", {}},
    {"AboveTheRange", "31", {}},
    {"BelowTheRange", "-1", {}},
    {"HugeExponent", "1E400", {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliLevelTextTest, ::testing::ValuesIn(kLevelTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// --json on a write: one object on one line of standard output, whose report is the one the
// device received, byte for byte, at the device's own report length.
struct JsonWriteCase {
    const char* name;
    std::vector<std::string> args;
    // The output report length of the second device, the one every row chooses.
    std::uint16_t reportLength;
    const char* command;
    // Held as JSON because the type depends on the command: a number for level and steps, the text
    // "on" or "off" for switching.
    nlohmann::json value;
};

class CliJsonWriteTest : public CliTest, public ::testing::WithParamInterface<JsonWriteCase> {};

// Spells bytes the way the tool's "report" member does: two upper-case digits each, with single
// spaces between, so 03 00 0C for the start of a level 12 report.
std::string Hex(const Bytes& bytes) {
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        char digits[4];
        std::snprintf(digits, sizeof digits, "%02X", byte);
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += digits;
    }
    return hex;
}

// The first attenuator is there to be left alone. The second is attached by hand, because its
// report length varies and Run would insist on the default one.
TEST_P(CliJsonWriteTest, GivesTheWrittenReport) {
    const JsonWriteCase& c = GetParam();
    Plug({{"sim://attenuator-1"}});
    hidsim::DeviceProperties properties;
    properties.path = "sim://attenuator-2";
    properties.outputReportLength = c.reportLength;
    const hidsim::DeviceId second = hidsim::Attach(properties);

    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(c.args, out, err), 0);
    EXPECT_EQ(err.str(), "");
    const auto reports = hidsim::Reports(second);
    // Exactly one report has to exist before front() is used below, both for its length and for
    // the text it is compared with.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.front().bytes.size(), c.reportLength);
    // The first line break has to be the last character, which keeps the object on one line.
    ASSERT_EQ(out.str().find('\n'), out.str().size() - 1) << out.str();
    // The report is compared with what the device received, not with bytes from the table, so the
    // output cannot drift from the write. The path is the device's own spelling, even in the row
    // that chooses it in capitals.
    EXPECT_EQ(nlohmann::json::parse(out.str()),
              (nlohmann::json{{"command", c.command},
                              {"value", c.value},
                              {"index", 1},
                              {"path", "sim://attenuator-2"},
                              {"serial", "SIM0002"},
                              {"report", Hex(reports.front().bytes)},
                              {"written", true}}));
    EXPECT_TRUE(hidsim::Reports(m_devices[0]).empty());
}

// The rows place --json and the device choice before and after the command. The expected value is
// the meaning and not the typed text: 1.2E1 becomes 12, "On" becomes "on" and "0" becomes "off".
// The length of 4 shows that the report follows the device and is not filled up to a fixed size.
const JsonWriteCase kJsonWrites[] = {
    {"Level", {"level", "1.2E1", "--serial", "SIM0002", "--json"}, 65, "level", 12},
    {"StepsWithJsonFirst", {"--json", "steps", "3", "--index", "1"}, 65, "steps", 3},
    {"SwitchingOnAShortReport",
     {"switching", "On", "--json", "--path", "SIM://ATTENUATOR-2"},
     4,
     "switching",
     "on"},
    {"SwitchingOff", {"--index", "1", "--json", "switching", "0"}, 65, "switching", "off"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliJsonWriteTest, ::testing::ValuesIn(kJsonWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// --json on any failure: exactly one error object on standard output, nothing on standard
// error, the exit status of the same failure without --json, and nothing written.
struct JsonErrorCase {
    const char* name;
    std::vector<BenchDevice> bench;
    std::vector<std::string> args;
    int status;
    // A fixed word for programs to act on, which tells apart failures that share an exit status,
    // such as "usage", "value" and "ambiguous", all with status 2.
    const char* kind;
    // The bare sentence, without the program's name in front or the usage lines that the plain
    // form adds.
    std::string message;
    bool attachedListed;  // the error carries the attached attenuators, as list --json gives them
};

class CliJsonErrorTest : public CliTest, public ::testing::WithParamInterface<JsonErrorCase> {};

TEST_P(CliJsonErrorTest, IsOneErrorObject) {
    const JsonErrorCase& c = GetParam();
    Plug(c.bench);
    const Outcome outcome = Run(c.args);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, "");
    ASSERT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << outcome.out;
    nlohmann::json expected = {{"error", {{"kind", c.kind}, {"message", c.message}}}};
    if (c.attachedListed) {
        // The expected list comes from a second run on the same bench instead of being written
        // out, so the two outputs have to agree on how a device is described.
        Outcome list = Run({"list", "--json"});
        expected["error"]["attached"] = nlohmann::json::parse(list.out);
    }
    EXPECT_EQ(nlohmann::json::parse(outcome.out), expected);
    // One empty list per device on the bench: no failure in this table may leave a report behind.
    EXPECT_EQ(outcome.reports, std::vector<std::vector<Bytes>>(c.bench.size()));
}

// Only the two failed choices, not-found and ambiguous, carry the attached devices, because there
// the list helps to choose again. serve does not accept --json, yet its refusal still comes as a
// JSON object, so the wish for JSON is honoured even when the option itself is the error.
const JsonErrorCase kJsonErrors[] = {
    {"UnknownOption",
     kTwo,
     {"level", "12", "--force", "--json"},
     2,
     "usage",
     "The following argument was not expected: --force",
     false},
    {"MissingValueWithJsonFirst", kTwo, {"--json", "level"}, 2, "usage", "N is required", false},
    {"EmptyPathInOneWord",
     kTwo,
     {"level", "12", "--json", "--path="},
     2,
     "usage",
     "--path: an empty path names no attenuator; `list` shows their paths.",
     false},
    {"ServeHasNoJson",
     kTwo,
     {"serve", "--json"},
     2,
     "usage",
     "The following argument was not expected: --json",
     false},
    {"LevelNotWhole",
     kTwo,
     {"level", "12.5", "--json"},
     2,
     "value",
     "level: \"12.5\" is not a whole number from 0 to 30.",
     false},
    {"SwitchingNeitherOnNorOff",
     kTwo,
     {"switching", "yes", "--json"},
     2,
     "value",
     "switching: \"yes\" is not on, off, 1 or 0.",
     false},
    {"NoneAttached",
     {},
     {"steps", "2", "--json"},
     1,
     "none-attached",
     "No attenuator attached.",
     false},
    {"NotFound",
     kTwo,
     {"level", "12", "--json", "--serial", "SIM0009"},
     1,
     "not-found",
     "No attached attenuator has the serial number SIM0009.",
     true},
    {"Ambiguous",
     kTwo,
     {"level", "12", "--json"},
     2,
     "ambiguous",
     "2 attenuators attached; choose one with --path, --serial or --index.",
     true},
    {"OpenFails",
     {{"sim://attenuator-1", "", "", FailOpen()}},
     {"switching", "on", "--json"},
     1,
     "open-failed",
     "Failed to connect to sim://attenuator-1.",
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, CliJsonErrorTest, ::testing::ValuesIn(kJsonErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, JsonWriteThatFailsSaysWhatWasTried) {
    Plug({{"sim://attenuator-1", "", "", FailWrite()}});
    // The full report length is asked for here, because the hex text is compared over the whole
    // report and not just its start.
    const Outcome outcome = Run({"level", "12", "--json"}, hidsim::kDefaultOutputReportLength);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "");
    ASSERT_EQ(outcome.reports.front().size(), 1u);
    // Unlike the failures in the table above, this one came after a report was built, so the
    // members of a successful write stand beside "error". What differs is that written is false.
    EXPECT_EQ(
        nlohmann::json::parse(outcome.out),
        (nlohmann::json{{"error",
                         {{"kind", "write-failed"},
                          {"message", "Failed to write the level report to sim://attenuator-1."}}},
                        {"command", "level"},
                        {"value", 12},
                        {"index", 0},
                        {"path", "sim://attenuator-1"},
                        {"serial", "SIM0001"},
                        {"report", Hex(outcome.reports.front().front())},
                        {"written", false}}));
}

// serve takes the device choice before its name too: a bad index there is refused by serve's
// own parser, before anything listens.
TEST_F(CliTest, ServeTakesTheDeviceChoiceBeforeIt) {
    Plug(kTwo);
    const Outcome outcome = Run({"--index", "x", "serve"});
    EXPECT_EQ(outcome.status, 2);
    // The whole of standard error is compared, and the usage line names serve, although the index
    // was typed before the command.
    EXPECT_EQ(outcome.err,
              "dravix-cli: --index: \"x\" is not an index of list: 0, 1, 2 and so on.\n"
              "Usage: dravix-cli serve [OPTIONS]\n"
              "Run 'dravix-cli serve --help' for more information.\n");
}

TEST_F(CliTest, JsonGivesNullForAnUnreadablePath) {
    Plug({{"sim://attenuator-1", "", "", UnreadablePath()}});
    // The only attenuator is chosen without any option, so a path that cannot be read does not
    // stand in the way of the write.
    const Outcome outcome = Run({"level", "12", "--json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(nlohmann::json::parse(outcome.out)["path"], nullptr);
}

TEST_F(CliTest, HelpSaysNothingIsReadBack) {
    Plug({{"sim://attenuator-1"}});
    // The first list names its type so that the compiler can deduce the element type; the braced
    // lists after it are converted to that.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"level", "--help"},
                                                 {"steps", "-h"},
                                                 {"switching", "--help"}}) {
        const Outcome outcome = Run(args);
        EXPECT_EQ(outcome.status, 0);
        // The phrase is searched for as one piece, so a line break inside it would fail the test
        // as well.
        EXPECT_NE(outcome.out.find("Nothing is read back"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err, "");
        // A device is attached on purpose: help for a command that writes must end without sending
        // it anything.
        EXPECT_EQ(outcome.reports, std::vector<std::vector<Bytes>>{{}});
    }
    // list sends no report, so its help is checked for the usage line and --json instead.
    const Outcome list = Run({"list", "--help"});
    EXPECT_NE(list.out.find("Usage: dravix-cli list [OPTIONS]"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("--json"), std::string::npos);
}

TEST_F(CliTest, VersionOfToolAndLibrary) {
    // The third value FALSE marks a debug build, which the tool words as "(debug build)", unlike
    // the About box with its "(Debug)".
    hidsim::SetLibraryVersion({2, 7, FALSE, kHidSuccess});
    Outcome outcome = Run({"--version"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "dravix-cli " DRAVIX_VERSION "\nHID library 2.7 (debug build)\n");

    // The status is now a failure, so the numbers 2 and 7 must not be printed. The tool's own
    // version still goes to standard output before the run ends with status 1.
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
    // Counts the strings read at index 1, the last device. The test on the index comes first in
    // the condition, so reads at index 0 are not counted, and the exact match with 3 makes the
    // move happen once.
    std::uint32_t reads = 0;
    hidsim::SetEnumerationHook([&](std::uint32_t index) {
        // Three strings per index; after the last one, the first device is plugged in anew and
        // so moves to the end of the enumeration.
        if (index == 1 && ++reads == 3) {
            // After this, index 0 belongs to attenuator-2. A tool that opened the index it had
            // found for attenuator-1 and wrote at once would set the wrong device.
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
    // Whatever was opened on the way to noticing the change has to be closed again.
    EXPECT_EQ(hidsim::LiveHandles(), 0u);
}

TEST_F(CliTest, HelpDescribesTheValues) {
    const Outcome level = Run({"level", "--help"});
    // The column spacing is part of the expected text, so a change to the layout of the help fails
    // here just as a change of wording does.
    EXPECT_NE(level.out.find("N REQUIRED                  The level in dB: a whole number from 0 "
                             "to 30"),
              std::string::npos)
        << level.out;
    EXPECT_NE(level.out.find("before or after the command"), std::string::npos);
    const Outcome switching = Run({"switching", "--help"});
    EXPECT_NE(switching.out.find("STATE REQUIRED              on, off, 1 or 0, in any letter case"),
              std::string::npos)
        << switching.out;
}

// The closing notes of the help, from the line that starts with `first` to the end.
std::string Footer(const std::string& help, const std::string& first) {
    // The line break put in front of the searched text ties it to the start of a line, and the + 1
    // leaves that break out of the result. If nothing is found the result is empty, which the
    // caller checks for.
    const std::size_t at = help.find("\n" + first);
    return at == std::string::npos ? std::string() : help.substr(at + 1);
}

// Splits at any run of white space, so two texts that differ only in where their lines break give
// the same words.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST_F(CliTest, HelpFootersAreWrappedToTheWidth) {
    const std::pair<std::vector<std::string>, std::string> helps[] = {
        {{"--help"}, "Nothing is read back"},
        {{"level", "--help"}, "Nothing is read back"},
        {{"serve", "--help"}, "SCPI over a raw TCP socket"},
    };
    for (const auto& [args, first] : helps) {
        // The same help is made at a width of 40 and of 1000. Wrapping may move line breaks only,
        // so the words have to agree, and every narrow line has to fit the width.
        const std::string narrow = Footer(Run(args, 0, {"dravix-cli", 40}).out, first);
        const std::string wide = Footer(Run(args, 0, {"dravix-cli", 1000}).out, first);
        ASSERT_FALSE(narrow.empty()) << args.front();
        EXPECT_EQ(Words(narrow), Words(wide));
        std::istringstream lines(narrow);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            EXPECT_LE(line.size(), 40u) << line;
        }
        // Without this the test could pass on a footer that is never wrapped: the narrow form must
        // have more lines than the wide one has line breaks.
        EXPECT_GT(count, std::count(wide.begin(), wide.end(), '\n')) << narrow;
    }
}

TEST_F(CliTest, TheProgramNamesItselfAsItIsCalled) {
    Plug({{"sim://attenuator-1"}});
    const CliProgram sim{"dravix-cli-sim", 80};
    // Only the start is compared, because the line with the library's version follows.
    EXPECT_TRUE(Run({"--version"}, 0, sim).out.starts_with("dravix-cli-sim " DRAVIX_VERSION "\n"));
    EXPECT_EQ(Run({"level", "31"}, 0, sim).err,
              "dravix-cli-sim: level: \"31\" is not a whole number from 0 to 30.\n");
    EXPECT_EQ(Run({"level", "1", "--force"}, 0, sim).err,
              "dravix-cli-sim: The following argument was not expected: --force\n"
              "Usage: dravix-cli-sim level [OPTIONS] N\n"
              "Run 'dravix-cli-sim level --help' for more information.\n");
    // 16 is the length of "dravix-cli-sim: ", so this looks at the name in front and leaves the
    // message itself to the table above.
    EXPECT_EQ(Run({"level", "1", "--index", "3"}, 0, sim).err.substr(0, 16), "dravix-cli-sim: ");
    // A second device makes the choice ambiguous, which brings up one more kind of message to
    // check for the name.
    Plug({{"sim://attenuator-2"}});
    EXPECT_EQ(Run({"level", "1"}, 0, sim).err.substr(0, 16), "dravix-cli-sim: ");
}

struct CommandOfCase {
    std::vector<std::string> args;
    std::string command;
};

// The search has to know which options take a value. In --path serve level 3, "serve" is the path
// and "level" the command, while --serial=A carries its value in the same word and --json has
// none. A line without a command gives an empty string.
TEST(CliCommandTest, FindsTheCommandWhereverTheDeviceChoiceStands) {
    const CommandOfCase cases[] = {
        {{"serve"}, "serve"},
        {{"serve", "--index", "1"}, "serve"},
        {{"--index", "1", "serve"}, "serve"},
        {{"--json", "--serial=A", "list"}, "list"},
        {{"--path", "serve", "level", "3"}, "level"},
        {{"--version"}, ""},
        {{"--index", "1"}, ""},
        {{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CliCommand(c.args), c.command) << ::testing::PrintToString(c.args);
    }
}

}  // namespace

// A line builds only its own command's parser, found by the table's name: a name that differs
// from the subcommand's would leave that command unreachable or reach another.
TEST(CommandTableTest, EachNameIsItsCommandsSubcommand) {
    for (const CommandEntry& entry : CommandTable()) {
        // A fresh parser for each entry, so each name is checked on its own and earlier entries
        // cannot clash with it.
        CLI::App tool;
        const std::unique_ptr<Command> command = entry.make();
        const CLI::App* parser = command->AddTo(tool);
        // An ASSERT, because the next line dereferences the pointer.
        ASSERT_NE(parser, nullptr);
        EXPECT_EQ(parser->get_name(), entry.name);
    }
}
