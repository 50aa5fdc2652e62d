// The timed commands (ramp, hop, play) run in process on the simulated bench: the exit status,
// the texts, the --json summary, the log, and the levels each device received, in order.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "cli/sequence_run.h"
#include "hidlib/sim/bench.h"

// Named, so that its helpers stay this file's own where a unity build compiles it together
// with the program's other files.
namespace sequence_cli_test {
namespace {

using Levels = std::vector<int>;

// `levels` has one entry per plugged device, in the order of plugging, so a device that received
// nothing still shows as an empty list. That is why an expected value of `{{}}` means one silent
// device and `{{}, {}}` two.
struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<Levels> levels;  // per device, the level of every report 3 it received
};

// A file of the test's own, removed when the test ends.
class TempFile {
public:
    // With no text the constructor creates no file and just settles the path. Tests that pass a
    // name alone therefore start with nothing there, apart from a file left by an earlier run, and
    // can let the program, or a link, create it.
    explicit TempFile(const std::string& name, const std::string& text = {})
        : m_path(testing::TempDir() + name) {
        if (!text.empty()) {
            std::ofstream(m_path, std::ios::binary) << text;
        }
    }
    // The result of the removal is ignored on purpose: a name whose file was never created makes
    // `std::remove` fail, and that is no error here. Where the path is a symbolic link, the link
    // goes and its target stays.
    ~TempFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }
    // The file is opened anew on each call, so the text is what stands on disk at that moment. It
    // is read in binary, so line ends arrive unchanged, and a missing file gives an empty string
    // instead of an exception.
    std::string Text() const {
        std::ifstream in(m_path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
};

class SequenceCli : public testing::Test {
protected:
    // The bench is reached through free functions and its state outlives a fixture object, so it
    // is reset on both sides of a test: before, to drop what something else in the process left,
    // and after, to leave no device behind.
    void SetUp() override { hidsim::Reset(); }
    void TearDown() override { hidsim::Reset(); }

    // Calls add up. `Plug(1); Plug(1, true);` gives a working attenuator followed by one whose
    // writes fail, and their positions in `m_devices` are the positions in `Outcome::levels`.
    void Plug(std::size_t count, bool failWrite = false) {
        for (std::size_t i = 0; i < count; ++i) {
            const hidsim::DeviceId id = hidsim::AttachAttenuator();
            hidsim::Faults faults;
            faults.failWrite = failWrite;
            hidsim::SetFaults(id, faults);
            m_devices.push_back(id);
        }
    }

    // Calls `RunCli` directly with string streams in place of the standard ones, then reads what
    // the bench recorded. The records are not cleared between calls, so a second `Run` in the same
    // test returns the levels of the first one as well: 7 and then 8 give `{7, 8}`.
    Outcome Run(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        Outcome outcome;
        outcome.status = RunCli(args, out, err);
        outcome.out = out.str();
        outcome.err = err.str();
        for (const auto id : m_devices) {
            Levels levels;
            for (const auto& report : hidsim::Reports(id)) {
                // Byte 0 is the report number, and a device that got anything but report 3 fails
                // the test here. `at()` makes a report that is too short throw instead of being
                // read past its end.
                EXPECT_EQ(report.bytes.at(0), 3);
                // The level is sent high byte first. The bytes 03 00 08 give 0 << 8 | 8, which is
                // 8; the shift binds tighter than the bitwise or, so no parentheses are needed.
                levels.push_back(report.bytes.at(1) << 8 | report.bytes.at(2));
            }
            outcome.levels.push_back(levels);
        }
        return outcome;
    }

    std::vector<hidsim::DeviceId> m_devices;
};

// One row of the table below. The fields are filled by position, so a new field has to go at the
// end or be added to all the rows.
struct SequenceCase {
    const char* name;
    std::size_t attached;
    std::vector<std::string> args;
    // A null pointer means that the case needs no profile, and then no file is written. The path
    // is known only at run time, hence the placeholder in the arguments.
    const char* profile;  // written to a file that the args' "PROFILE" stands for
    int status;
    // Just the start of standard output is compared, because the run summary goes on with figures
    // that depend on timing. Cases whose output is fixed, such as the dry runs, give the whole
    // text here.
    std::string outStart;
    std::string err;             // a line of standard error
    // The size counts too: there must be an entry for each of the `attached` devices, including
    // those that the command must leave alone.
    std::vector<Levels> levels;  // per device
};

class SequenceCommandLine : public SequenceCli, public testing::WithParamInterface<SequenceCase> {};

// Plugs in the devices, puts the path of the profile in place of an argument that is exactly
// "PROFILE", runs the command and compares all parts of the outcome. The profile object lives to
// the end of the test, so the file is still there while `Run` reads it.
TEST_P(SequenceCommandLine, StatusTextsAndTheLevelsReceived) {
    const SequenceCase& c = GetParam();
    Plug(c.attached);
    TempFile profile("sequence_cli_profile.csv", c.profile ? c.profile : "");
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
        if (arg == "PROFILE") {
            arg = profile.path();
        }
    }
    const Outcome outcome = Run(args);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_EQ(outcome.out.substr(0, c.outStart.size()), c.outStart) << outcome.out;
    EXPECT_NE(outcome.err.find(c.err), std::string::npos) << outcome.err;
    // Searching for an empty string always succeeds, so the check above proves nothing for a case
    // that expects no error text. This one does: standard error must be empty exactly when the
    // case names no line.
    EXPECT_EQ(outcome.err.empty(), c.err.empty()) << outcome.err;
    EXPECT_EQ(outcome.levels, c.levels);
}

// Some cases traced. A ramp from 0 to 10 by 3 gives 0, 3, 6, 9 and then 10, because 12 would pass
// the stop. In PlayLeavesABlankCellsAttenuatorAlone the three rows make 2, 1 and 1 writes and the
// end level 2 more: 6. In PlayOnTimes the last row has no level and just ends the step before it.
// In DryRunOfRepeatedLockstep a run takes 2 x 5 ms, so the second starts at 10 + 10 = 20 ms and
// ends at 30 ms, with no idle time after it.
const SequenceCase kSequenceCases[] = {
    {"RampEndsOnStop",
     1,
     {"ramp", "0", "10", "--step", "3", "--dwell", "2"},
     nullptr,
     0,
     "Ran 5 steps (1 run) on 1 attenuator: 5 writes, 0 failed, ",
     "",
     {{0, 3, 6, 9, 10}}},
    {"RampThereAndBackWritesTheTurnOnce",
     1,
     {"ramp", "10", "0", "--step", "4", "--dwell", "1", "--return-step", "5", "--hold", "1"},
     nullptr,
     0,
     "Ran 6 steps",
     "",
     {{10, 6, 2, 0, 5, 10}}},
    {"RampInLockstepOnTheChosenOnes",
     3,
     {"ramp", "1", "3", "--dwell", "1", "--index", "2", "--serial", "SIM0001", "--at-end", "0"},
     nullptr,
     0,
     "Ran 3 steps (1 run) on 2 attenuators: 8 writes",
     "",
     {{1, 2, 3, 0}, {}, {1, 2, 3, 0}}},
    {"HopWithOwnDwellsRepeatedWithIdle",
     2,
     {"hop", "12@3", "0", "30", "--dwell", "2", "--repeat", "2", "--idle", "1", "--path",
      "sim://attenuator-2"},
     nullptr,
     0,
     "Ran 6 steps (2 runs) on 1 attenuator",
     "",
     {{}, {12, 0, 30, 12, 0, 30}}},
    {"PlayLeavesABlankCellsAttenuatorAlone",
     2,
     {"play", "PROFILE", "--at-end", "30"},
     "# two columns\n"
     "dwell_ms,index:1,serial:SIM0001\n"
     "2,5,6\n"
     "\n"
     "2,,7\n"
     "2,8,\n",
     0,
     "Ran 3 steps (1 run) on 2 attenuators: 6 writes",
     "",
     {{6, 7, 30}, {5, 8, 30}}},
    {"PlayOnTimes",
     1,
     {"play", "PROFILE"},
     "time_ms,index:0\n0,1\n3,2\n5,\n",
     0,
     "Ran 3 steps",
     "",
     {{1, 2}}},
    {"LevelOutOfRange",
     1,
     {"ramp", "0", "31", "--dwell", "1"},
     nullptr,
     2,
     "",
     "dravix-cli: ramp: STOP: \"31\" is not a whole number from 0 to 30.",
     {{}}},
    {"HopWithoutADwell",
     1,
     {"hop", "1", "2@4"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: LEVEL 1: \"1\" has no dwell: give --dwell TIME or 1@TIME.",
     {{}}},
    {"DwellOfZero",
     1,
     {"hop", "1", "--dwell", "0"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: --dwell: \"0\" is not a time from 1 to 86400000 ms: a number of "
     "milliseconds, or one with its unit ms, s or us (500ms, 2s).\n",
     {{}}},
    {"RepeatOfZero",
     1,
     {"hop", "1", "--dwell", "1", "--repeat", "0"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: --repeat: \"0\" is not a whole number from 1 to",
     {{}}},
    {"RepeatAndForever",
     1,
     {"hop", "1", "--dwell", "1", "--repeat", "2", "--forever"},
     nullptr,
     2,
     "",
     "dravix-cli: --repeat excludes --forever",
     {{}}},
    {"IdleWithOneRun",
     1,
     {"ramp", "0", "2", "--dwell", "1", "--idle", "100"},
     nullptr,
     2,
     "",
     "dravix-cli: ramp: --idle waits between runs, and one run has none: give --repeat N or "
     "--forever as well.",
     {{}}},
    {"AtEndOutOfRange",
     1,
     {"hop", "1", "--dwell", "1", "--at-end", "-1"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: --at-end: \"-1\" is not a whole number from 0 to 30.",
     {{}}},
    {"TwoAttachedAndNoChoice",
     2,
     {"hop", "1", "--dwell", "1"},
     nullptr,
     2,
     "",
     "dravix-cli: 2 attenuators attached; choose one with --path, --serial or --index.",
     {{}, {}}},
    {"OneChoiceFindsNothing",
     2,
     {"hop", "1", "--dwell", "1", "--index", "0", "--index", "7"},
     nullptr,
     1,
     "",
     "dravix-cli: No attached attenuator has the index 7.",
     {{}, {}}},
    {"SameAttenuatorTwice",
     2,
     {"hop", "1", "--dwell", "1", "--index", "1", "--path", "sim://attenuator-2"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: sim://attenuator-2 is named twice.\n",
     {{}, {}}},
    {"SameColumnAttenuatorTwice",
     2,
     {"play", "PROFILE"},
     "dwell_ms,index:1,path:sim://attenuator-2\n2,5,6\n",
     2,
     "",
     "dravix-cli: play: sim://attenuator-2 is named twice; each attenuator takes one column.\n",
     {{}, {}}},
    {"BadProfileNamesLineAndColumn",
     1,
     {"play", "PROFILE"},
     "dwell_ms,index:0\n\n5,1\n5,x\n",
     2,
     "",
     "dravix-cli: play: ",
     {{}}},
    {"ProfileThatCannotBeRead",
     1,
     {"play", "no-such-folder/profile.csv"},
     nullptr,
     2,
     "",
     "dravix-cli: play: cannot read no-such-folder/profile.csv: no such file.\n",
     {{}}},
    {"ProfileThatIsADirectory",
     1,
     {"play", "."},
     nullptr,
     2,
     "",
     "dravix-cli: play: . is a directory, not a profile.\n",
     {{}}},
    {"ProfileWithAByteOrderMark",
     1,
     {"play", "PROFILE"},
     "\xEF\xBB\xBF"
     "dwell_ms,index:0\r\n2,5\r\n",
     0,
     "Ran 1 step",
     "",
     {{5}}},
    {"ProfileWithSemicolonsGetsTheCommaHint",
     1,
     {"play", "PROFILE"},
     "dwell_ms;index:0\n2;5\n",
     2,
     "",
     ". Cells are separated by commas, without quoting",
     {{}}},
    // The command line's attenuators take the columns in the order path, serial, index.
    {"PlayOnOtherAttenuatorsThanTheProfileNames",
     3,
     {"play", "PROFILE", "--index", "2", "--serial", "SIM0001"},
     "dwell_ms,index:0,index:1\n2,5,6\n2,7,\n",
     0,
     "Ran 2 steps (1 run) on 2 attenuators: 3 writes",
     "",
     {{5, 7}, {}, {6}}},
    {"PlayOnAnotherAttenuatorNeedsNoAliasOfTheProfile",
     2,
     {"play", "PROFILE", "--path", "sim://attenuator-2"},
     "dwell_ms,alias:elsewhere\n2,4\n",
     0,
     "Ran 1 step",
     "",
     {{}, {4}}},
    {"PlayOnOtherAttenuatorsOnePerColumn",
     2,
     {"play", "PROFILE", "--index", "1"},
     "dwell_ms,index:0,index:1\n2,5,6\n",
     2,
     "",
     " has 2 attenuator columns, but the command line names 1 attenuator: give one --path, "
     "--serial or --index per column, or none for the profile's own.\n",
     {{}, {}}},
    {"TimesTakeUnits",
     1,
     {"hop", "1@2ms", "2", "--dwell", "0.003s", "--idle", "1000us", "--repeat", "2"},
     nullptr,
     0,
     "Ran 4 steps (2 runs) on 1 attenuator",
     "",
     {{1, 2, 1, 2}}},
    {"RampTimesTakeUnits",
     1,
     {"ramp", "0", "1", "--dwell", "2MS", "--return-dwell", "1E3us", "--hold", "0s"},
     nullptr,
     0,
     "Ran 3 steps (1 run) on 1 attenuator",
     "",
     {{0, 1, 0}}},
    {"TimesAreWholeMilliseconds",
     1,
     {"hop", "1", "--dwell", "250us"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: --dwell: \"250us\" is no whole number of milliseconds; the steps are "
     "timed to the millisecond.\n",
     {{}}},
    {"TimesWithAnUnknownUnit",
     1,
     {"hop", "1@2min"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: LEVEL 1: \"2min\" is not a time from 1 to 86400000 ms",
     {{}}},
    {"IdleWithAnUnknownUnit",
     1,
     {"hop", "1", "--dwell", "1", "--repeat", "2", "--idle", "2h"},
     nullptr,
     2,
     "",
     "dravix-cli: hop: --idle: \"2h\" is not a time from 0 to 86400000 ms",
     {{}}},
    {"DryRunPlansAndWritesNothing",
     1,
     {"hop", "5", "6@2s", "--dwell", "1s", "--at-end", "0", "--dry-run"},
     nullptr,
     0,
     "hop --dry-run: nothing is written.\n"
     "  0.000 s  step 1  sim://attenuator-1  5 dB\n"
     "  1.000 s  step 2  sim://attenuator-1  6 dB\n"
     "  3.000 s  at end  sim://attenuator-1  0 dB\n"
     "2 steps (1 run) on 1 attenuator: 3 writes in 3.000 s.\n",
     "",
     {{}}},
    {"DryRunOfRepeatedLockstep",
     2,
     {"ramp", "0", "1", "--dwell", "5", "--repeat", "2", "--idle", "10", "--index", "0", "--index",
      "1", "--dry-run"},
     nullptr,
     0,
     "ramp --dry-run: nothing is written.\n"
     "  0.000 s  step 1  sim://attenuator-1  0 dB\n"
     "  0.000 s  step 1  sim://attenuator-2  0 dB\n"
     "  0.005 s  step 2  sim://attenuator-1  1 dB\n"
     "  0.005 s  step 2  sim://attenuator-2  1 dB\n"
     "  0.020 s  step 1  sim://attenuator-1  0 dB\n"
     "  0.020 s  step 1  sim://attenuator-2  0 dB\n"
     "  0.025 s  step 2  sim://attenuator-1  1 dB\n"
     "  0.025 s  step 2  sim://attenuator-2  1 dB\n"
     "4 steps (2 runs) on 2 attenuators: 8 writes in 0.030 s.\n",
     "",
     {{}, {}}},
    {"DryRunUntilStoppedShowsOneRun",
     1,
     {"play", "PROFILE", "--forever", "--idle", "1s", "--at-end", "9", "--dry-run"},
     "time_ms,index:0\n0,3\n500,4\n2000,\n",
     0,
     "play --dry-run: nothing is written.\n"
     "  0.000 s  step 1  sim://attenuator-1  3 dB\n"
     "  0.500 s  step 2  sim://attenuator-1  4 dB\n"
     "3 steps on 1 attenuator in 2.000 s, run again every 3.000 s until stopped, then 9 dB (at "
     "end).\n",
     "",
     {{}}},
    {"DryRunStillChoosesTheAttenuators",
     1,
     {"hop", "1", "--dwell", "1", "--index", "7", "--dry-run"},
     nullptr,
     1,
     "",
     "dravix-cli: No attached attenuator has the index 7.",
     {{}}},
    {"RepeatedOptionTakesOneValue",
     2,
     {"hop", "--index", "1", "5", "--dwell", "1"},
     nullptr,
     0,
     "Ran 1 step",
     "",
     {{}, {5}}},
    {"LevelToSeveralAtOnce",
     3,
     {"--index", "2", "level", "12", "--index", "0"},
     nullptr,
     0,
     "Sent level 12 dB to sim://attenuator-3.\nSent level 12 dB to sim://attenuator-1.\n",
     "",
     {{12}, {}, {12}}},
    {"LevelToSeveralTakesOneKindOfKey",
     2,
     {"level", "12", "--index", "0", "--path", "sim://attenuator-2"},
     nullptr,
     2,
     "",
     "dravix-cli: --path excludes --index",
     {{}, {}}},
    {"LevelToTheSameAttenuatorTwice",
     2,
     {"level", "12", "--serial", "SIM0001", "--serial", "SIM0001"},
     nullptr,
     2,
     "",
     "dravix-cli: sim://attenuator-1 is named twice.",
     {{}, {}}},
};

// The case's name becomes the end of the test's name. GoogleTest requires it to be unique in the
// suite and made of letters, digits and underscores, so a new case's `name` must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, SequenceCommandLine, testing::ValuesIn(kSequenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed write does not end the run: the second step is still tried, so both writes are counted
// as made and as failed. The failures then turn the status into 1 although all the steps ran.
TEST_F(SequenceCli, FailedWritesAreCountedAndFailTheRun) {
    Plug(1, true);
    const Outcome outcome = Run({"hop", "1", "2", "--dwell", "1"});
    EXPECT_EQ(outcome.status, 1);
    // 47 is the length of the expected text, its final space included. Whoever changes the text
    // must change the number with it.
    EXPECT_EQ(outcome.out.substr(0, 47), "Ran 2 steps (1 run) on 1 attenuator: 2 writes, ");
    EXPECT_NE(outcome.out.find("2 failed"), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.err, "dravix-cli: 2 of 2 writes failed.\n");
}

// Every chosen attenuator is written, the failing one included, and the status says whether
// all of them took it.
TEST_F(SequenceCli, LevelToSeveralSaysWhichWritesFailed) {
    Plug(1);
    Plug(1, true);
    const Outcome text = Run({"level", "7", "--index", "0", "--index", "1"});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "Sent level 7 dB to sim://attenuator-1.\n");
    EXPECT_EQ(text.err, "dravix-cli: Failed to write the level report to sim://attenuator-2.\n");
    // The indexes are given in reverse to show that `devices` follows the command line and not the
    // order of plugging: the failing attenuator comes first. It also shows that the failure does
    // not keep the next attenuator from being written.
    const Outcome json = Run({"level", "8", "--index", "1", "--index", "0", "--json"});
    EXPECT_EQ(json.status, 1);
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["command"], "level");
    EXPECT_EQ(object["value"], 8);
    EXPECT_EQ(object["written"], false);
    // An assertion that ends the test, since the lines below index into the array, and a constant
    // JSON array must not be indexed past its end.
    ASSERT_EQ(object["devices"].size(), 2u);
    EXPECT_EQ(object["devices"][0]["path"], "sim://attenuator-2");
    EXPECT_EQ(object["devices"][0]["written"], false);
    EXPECT_EQ(object["devices"][0]["error"]["kind"], "write-failed");
    EXPECT_EQ(object["devices"][1]["written"], true);
    EXPECT_EQ(object["devices"][1]["report"].get<std::string>().substr(0, 8), "03 00 08");
    // Both runs show up, as the bench was not reset in between. The failing attenuator has the
    // same levels as the other: the bench records the report although the command is told that the
    // write failed.
    EXPECT_EQ(json.levels, (std::vector<Levels>{{7, 8}, {7, 8}}));
}

TEST_F(SequenceCli, JsonIsTheSummaryObject) {
    Plug(2);
    const Outcome outcome = Run({"ramp", "0", "4", "--step", "2", "--dwell", "3", "--repeat", "2",
                                 "--at-end", "9", "--index", "0", "--index", "1", "--json"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const auto summary = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(summary["command"], "ramp");
    ASSERT_EQ(summary["attenuators"].size(), 2u);
    EXPECT_EQ(summary["attenuators"][1]["path"], "sim://attenuator-2");
    EXPECT_EQ(summary["runs"], 2);
    // The ramp 0, 2, 4 has 3 steps, and two runs make 6. A step in lockstep counts once, however
    // many attenuators it writes.
    EXPECT_EQ(summary["steps"], 6);
    // Writes are counted per attenuator: 6 steps x 2 attenuators, plus one end level for each of
    // the 2, make 14.
    EXPECT_EQ(summary["writes"], 14);
    EXPECT_EQ(summary["failures"], 0);
    // 6 steps of 3 ms each, so the writes of the end level add nothing to the plan. The JSON
    // library compares numbers by value, so an integer 18 would be equal as well.
    EXPECT_EQ(summary["planned_ms"], 18.0);
    // Only a lower bound can be tested, because a busy machine may take longer. Falling below it
    // would mean that a dwell, the last one included, was cut short.
    EXPECT_GE(summary["elapsed_ms"].get<double>(), 18.0);
    EXPECT_GE(summary["lateness_ms"]["max"].get<double>(),
              summary["lateness_ms"]["p50"].get<double>());
    EXPECT_EQ(summary["stopped"], false);
    // The end level 9 comes once, after the last run, and not between the two.
    EXPECT_EQ(outcome.levels, (std::vector<Levels>{{0, 2, 4, 0, 2, 4, 9}, {0, 2, 4, 0, 2, 4, 9}}));
}

// The log has a row per write, in the order each device's writes finished, with the planned
// times of the steps (absolute offsets from one start) and the device's path.
TEST_F(SequenceCli, LogRecordsEveryWrite) {
    Plug(2);
    TempFile log("sequence_cli_log.csv");
    const Outcome outcome = Run({"hop", "5", "6@4", "7", "--dwell", "2", "--at-end", "0", "--index",
                                 "0", "--index", "1", "--log", log.path()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // A text file: on Windows its lines end in CR LF.
    std::string text = log.Text();
    // `Text` reads in binary, so a CR would stay at the end of each line and spoil the comparisons
    // with the header and with the last cell.
    std::erase(text, '\r');
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "run,step,device,level,planned_ms,start_ms,end_ms,ok");
    // The rows are sorted by device before they are compared, because the order is fixed for one
    // device's rows but not between the two devices.
    std::vector<std::string> rows[2];
    while (std::getline(lines, line)) {
        const bool second = line.find("sim://attenuator-2") != std::string::npos;
        // run,step,device,level,planned: the times after it vary; start <= end is checked below.
        std::istringstream cells(line);
        std::vector<std::string> cell;
        // Splitting with `getline` yields no cell after a trailing comma. A row whose last cell
        // were empty would have 7 cells and fail the size check below, which also guards the fixed
        // indexes that follow it.
        for (std::string one; std::getline(cells, one, ',');) {
            cell.push_back(one);
        }
        ASSERT_EQ(cell.size(), 8u) << line;
        EXPECT_EQ(cell[7], "1");
        // No write starts before its planned time. Together with the next line this gives planned
        // <= start <= end for each row.
        EXPECT_LE(std::stod(cell[4]), std::stod(cell[5])) << line;
        EXPECT_LE(std::stod(cell[5]), std::stod(cell[6])) << line;
        // Keeps run, step, level and planned time, the cells that are the same on every machine.
        // The device is left out, so both lists can be compared with one expectation, and the
        // planned time of the end row is replaced by a dash.
        rows[second ? 1 : 0].push_back(cell[0] + "," + cell[1] + "," + cell[3] + "," +
                                       (cell[1] == "end" ? std::string("-") : cell[4]));
    }
    // The planned times add up the dwells before a step: 5 takes the common 2 ms, 6 brings its own
    // 4 ms, so level 7 is due at 2 + 4 = 6 ms. Waiting from the end of each write instead would
    // let these offsets drift.
    const std::vector<std::string> expected{"1,1,5,0.000", "1,2,6,2.000", "1,3,7,6.000",
                                            "1,end,0,-"};
    EXPECT_EQ(rows[0], expected);
    EXPECT_EQ(rows[1], expected);
}

TEST_F(SequenceCli, AnUnwritableLogStopsTheRunBeforeAnyWrite) {
    Plug(1);
    // The folder in this path is taken not to exist, so the log cannot be created. The status is
    // 2, as for a wrong argument, and the empty level list shows that the log is tried before the
    // first write.
    const Outcome outcome = Run({"hop", "5", "--dwell", "1", "--log", "/nonexistent/log.csv"});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "dravix-cli: hop: cannot write the log /nonexistent/log.csv.\n");
    EXPECT_EQ(outcome.levels, (std::vector<Levels>{{}}));
}

TEST_F(SequenceCli, ALogThatIsADirectoryStopsTheRunBeforeAnyWrite) {
    Plug(1);
    // The path is passed on just as GoogleTest gives it, with its separator at the end, and the
    // message must repeat it unchanged.
    const std::string directory = testing::TempDir();
    const Outcome outcome = Run({"hop", "5", "--dwell", "1", "--log", directory});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "dravix-cli: hop: cannot write the log " + directory + ": it is a directory.\n");
    EXPECT_EQ(outcome.levels, (std::vector<Levels>{{}}));
}

// The log takes an earlier file's place only once the run is over: while the run goes on, and
// after a run that never started, the earlier file is as it was.
TEST_F(SequenceCli, TheLogReplacesAnEarlierOneAtTheEnd) {
    Plug(1);
    TempFile log("sequence_cli_earlier_log.csv", "earlier\n");
    // One attenuator is attached, so index 3 finds none. The command fails with 1 before the run
    // begins, and the log it was given must not have been touched by then.
    const Outcome refused = Run({"hop", "5", "--dwell", "1", "--index", "3", "--log", log.path()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(log.Text(), "earlier\n");
    std::string during;
    // Called from within the run for each report, so the log is read at a moment when writes have
    // been made but the run is not over. `during` keeps the text seen at the last write; it starts
    // empty, so an observer that was never called would fail the comparison below.
    const int observer = hidsim::AddObserver([&](const hidsim::Event& event) {
        if (event.kind == hidsim::EventKind::ReportReceived) {
            during = log.Text();
        }
    });
    const Outcome outcome = Run({"hop", "5", "6", "--dwell", "1", "--log", log.path()});
    // The observer holds references to locals of this test, so it is removed before anything below
    // can leave the function. The assertion on the next line may do that.
    hidsim::RemoveObserver(observer);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(during, "earlier\n");
    EXPECT_EQ(log.Text().substr(0, 4), "run,");
    // No trace of the refused command: the levels are those of the second run alone.
    EXPECT_EQ(outcome.levels, (std::vector<Levels>{{5, 6}}));
}

// However the log names the profile, through another path, a link or a second name of the
// same file, the profile is kept and nothing is written.
TEST_F(SequenceCli, ALogThatIsTheProfileIsRefused) {
    Plug(1);
    const std::string profileText = "dwell_ms,index:0\n2,5\n";
    TempFile profile("sequence_cli_own_log.csv", profileText);
    const std::filesystem::path path(profile.path());
    // These two create no file. They supply free names for the links and remove them when the test
    // ends.
    TempFile link("sequence_cli_own_log_link.csv");
    TempFile second("sequence_cli_own_log_second.csv");
    // The second way puts a "." before the file name: another spelling of the same file, which a
    // plain comparison of the two strings would miss.
    std::vector<std::string> ways = {profile.path(),
                                     (path.parent_path() / "." / path.filename()).string()};
    // Links where the file system and the platform give them (wine may give no symbolic link).
    std::error_code error;
    // A link cannot be created over an existing name, so one left by an earlier run is removed
    // first. Its error is of no interest, and the next call sets `error` anew, so the check below
    // speaks of the creation alone.
    std::filesystem::remove(link.path(), error);
    std::filesystem::create_symlink(path, link.path(), error);
    if (!error) {
        ways.push_back(link.path());
    }
    std::filesystem::remove(second.path(), error);
    // A hard link is a second name with equal rights. Resolving the paths does not bring the two
    // together, so this way passes just when the files themselves are compared.
    std::filesystem::create_hard_link(path, second.path(), error);
    if (!error) {
        ways.push_back(second.path());
    }
    for (const std::string& log : ways) {
        const Outcome outcome = Run({"play", profile.path(), "--log", log});
        EXPECT_EQ(outcome.status, 2) << log;
        EXPECT_EQ(outcome.err, "dravix-cli: play: the log " + log + " is the profile " +
                                   profile.path() +
                                   "; writing it would overwrite the profile. Give the log "
                                   "another name.\n");
        EXPECT_EQ(profile.Text(), profileText) << log;
        // The records add up over the loop, so an empty list here covers all the ways tried so
        // far.
        EXPECT_EQ(outcome.levels, (std::vector<Levels>{{}})) << log;
    }
}

// A profile that cannot be read says why, as --config does.
TEST_F(SequenceCli, AnUnreadableProfileSaysPermissionDenied) {
    Plug(1);
    TempFile profile("sequence_cli_unreadable.csv", "dwell_ms,index:0\n2,5\n");
    std::filesystem::permissions(profile.path(), std::filesystem::perms::none);
    // Taking the permissions away does not stop a privileged user from reading. Opening the file
    // is the surest probe; where it still opens, the refusal cannot be produced and the test is
    // skipped.
    if (std::ifstream(profile.path()).is_open()) {
        // `GTEST_SKIP` returns from the test at once, so the permissions are given back first.
        std::filesystem::permissions(profile.path(), std::filesystem::perms::owner_all);
        GTEST_SKIP() << "the file stays readable here (a privileged user, or no such permission)";
    }
    const Outcome outcome = Run({"play", profile.path()});
    // Given back straight after the run and ahead of the checks, so that the file is an ordinary
    // one again when `profile` removes it.
    std::filesystem::permissions(profile.path(), std::filesystem::perms::owner_all);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err,
              "dravix-cli: play: cannot read " + profile.path() + ": permission denied.\n");
    EXPECT_EQ(outcome.levels, (std::vector<Levels>{{}}));
}

TEST_F(SequenceCli, DryRunJsonGivesTheStepsAsAnArray) {
    Plug(2);
    TempFile log("sequence_cli_dry_log.csv");
    const Outcome outcome = Run({"hop", "4", "8@250ms", "--dwell", "1s", "--index", "1", "--at-end",
                                 "0", "--log", log.path(), "--dry-run", "--json"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto plan = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(plan["command"], "hop");
    EXPECT_EQ(plan["dry_run"], true);
    EXPECT_EQ(plan["runs"], 1);
    // Level 4 takes the common dwell of 1000 ms and level 8 its own 250 ms: 1250 ms in all, which
    // is also the time of the end entry below.
    EXPECT_EQ(plan["planned_ms"], 1250);
    ASSERT_EQ(plan["attenuators"].size(), 1u);
    EXPECT_EQ(plan["attenuators"][0]["path"], "sim://attenuator-2");
    const auto steps = plan["steps"];
    ASSERT_EQ(steps.size(), 3u) << outcome.out;
    // The whole object is compared, so a key added to the steps of the plan fails this line until
    // it is listed here.
    EXPECT_EQ(steps[0], nlohmann::json::parse(R"({"run": 1, "step": 1, "time_ms": 0, "index": 1,
                                                   "path": "sim://attenuator-2", "level": 4})"));
    EXPECT_EQ(steps[1]["time_ms"], 1000);
    EXPECT_EQ(steps[1]["level"], 8);
    EXPECT_EQ(steps[2]["step"], "end");
    EXPECT_EQ(steps[2]["time_ms"], 1250);
    EXPECT_EQ(steps[2]["level"], 0);
    // A log was asked for, but a dry run must not create it. The `TempFile` above was made without
    // text, so it put no file there itself.
    EXPECT_FALSE(std::filesystem::exists(log.path()));
    EXPECT_EQ(outcome.levels, (std::vector<Levels>{{}, {}}));
}

// POSIX signals, raised in the process. Windows has no SIGTERM or SIGHUP to raise: its console
// sends its events to the handler that src/platform/win32/console_stop.cpp installs.
#ifndef _WIN32
// The user's record, as the program's environment places it.
std::string RecordText() {
    const char* home = std::getenv("XDG_STATE_HOME");
    std::ifstream in(std::string(home != nullptr ? home : "") + "/dravix/state", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct StopCase {
    const char* name;
    int signal;
    bool json;
    int status;
    std::string cause;
};

// GoogleTest finds this function through the namespace of `StopCase`, so the two must stay
// together. Without it a failure would show the case as raw bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopBySignal : public SequenceCli, public testing::WithParamInterface<StopCase> {};

// A stop in the middle of a minute's dwell wakes the run at once: the next step is not written,
// the at-end level is, the summary says where the run stopped and the status is 128 + the
// signal. The user's record follows the first write while the run goes on (the signal is raised
// only once it shows it) and the at-end write after the stop.
TEST_P(StopBySignal, StopsAtOnceMidStepWritingTheAtEndLevel) {
    const StopCase& c = GetParam();
    Plug(1);
    // A promise can be fulfilled once, and a second `set_value` throws. The end level brings a
    // second report, so `heard.exchange(true)` lets just the first one through.
    std::promise<void> firstWrite;
    std::atomic<bool> heard{false};
    const int observer = hidsim::AddObserver([&](const hidsim::Event& event) {
        if (event.kind == hidsim::EventKind::ReportReceived && !heard.exchange(true)) {
            firstWrite.set_value();
        }
    });
    std::atomic<bool> recordFollowed{false};
    std::thread stopper([&] {
        // Waiting for the first write makes sure that the run is under way when the signal comes;
        // raised too early it could meet the process before the run is ready for it.
        firstWrite.get_future().wait();
        // Bounded: a record written only at the end never shows it, and the stop comes anyway.
        for (int i = 0; i < 1000 && !recordFollowed; ++i) {
            // The line breaks on both sides tie the match to a whole line, so neither "level=50"
            // nor a longer key that ends in "level" counts. The limit of 1000 turns of 10 ms is
            // about 10 s, well inside the first step's 60 s.
            recordFollowed = RecordText().find("\nlevel=5\n") != std::string::npos;
            if (!recordFollowed) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // In a program with threads `raise` signals the calling thread. The handler thus runs on
        // this thread while `Run` waits on the other, and the stop has to wake that one.
        std::raise(c.signal);
    });
    std::vector<std::string> args{"hop", "5", "6", "7", "--dwell", "60000", "--at-end", "0"};
    if (c.json) {
        args.push_back("--json");
    }
    const Outcome outcome = Run(args);
    // The thread uses the promise, the flag and the case by reference, so it must have ended
    // before these go and before `recordFollowed` is judged.
    stopper.join();
    hidsim::RemoveObserver(observer);
    EXPECT_TRUE(recordFollowed);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.levels, (std::vector<Levels>{{5, 0}}));
    EXPECT_NE(RecordText().find("\nlevel=0\n"), std::string::npos) << RecordText();
    EXPECT_EQ(outcome.err, "dravix-cli: hop: " + c.cause +
                               ": stopping, writing the --at-end level (0 dB); again to leave at "
                               "once.\n");
    if (c.json) {
        const auto object = nlohmann::json::parse(outcome.out);
        EXPECT_EQ(object["stopped"], true);
        EXPECT_EQ(object["interrupted"], true);
        EXPECT_EQ(object["stopped_by"], c.cause);
        EXPECT_EQ(object["stopped_mid_step"], true);
        EXPECT_EQ(object["steps"], 1);
        // The write of level 5 and that of the end level. The steps count 1, as the end level is
        // no step.
        EXPECT_EQ(object["writes"], 2);
        EXPECT_LT(object["stopped_ms"].get<double>(), object["planned_ms"].get<double>());
    } else {
        // The first write may be late on a busy machine; the counts are not what is tested here.
        const std::string start = "Stopped by " + c.cause +
                                  " mid-step, after 1 step (1 run) on 1 attenuator: 2 writes, 0 "
                                  "failed, ";
        EXPECT_EQ(outcome.out.substr(0, start.size()), start) << outcome.out;
        EXPECT_NE(outcome.out.find(" s before the step was to end; ended "), std::string::npos)
            << outcome.out;
    }
}

// The statuses are 128 plus the signal's number: SIGINT 2 gives 130, SIGTERM 15 gives 143 and
// SIGHUP 1 gives 129. `cause` must be the program's own wording, as it is looked for in the
// message and in the summary alike.
const StopCase kStopCases[] = {
    {"CtrlC", SIGINT, false, 130, "Ctrl+C"},
    {"Sigterm", SIGTERM, false, 143, "SIGTERM"},
    {"SighupJson", SIGHUP, true, 129, "SIGHUP"},
};

INSTANTIATE_TEST_SUITE_P(Signals, StopBySignal, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });
#endif  // _WIN32

// A stalled first transfer makes the second step late: its counts read "1 step late", "1 write
// late" (a loaded machine may make the first late too, and then both are plural).
TEST_F(SequenceCli, TheSummaryCountsInTheSingularForOne) {
    Plug(1);
    hidsim::Faults stall;
    // Five times the dwell of 10 ms. The second step is due at 10 ms but the first write is held
    // for 50, so it starts about 40 ms late.
    stall.writeBlockMs = 50;
    hidsim::SetFaults(m_devices[0], stall);
    const Outcome outcome = Run({"hop", "5", "6", "--dwell", "10"});
    EXPECT_EQ(outcome.status, 0);
    // The matches point into `outcome.out` and do not copy it, so that string must live as long as
    // they are used.
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(outcome.out, counts,
                                  std::regex(R"((\d+) (steps?) late, (\d+) (writes?) late\.)")))
        << outcome.out;
    // Both sides are truth values: the singular must stand exactly when the number is 1. This
    // holds for any count, so a slow machine that makes both steps late does not fail the test.
    EXPECT_EQ(counts[1] == "1", counts[2] == "step") << outcome.out;
    EXPECT_EQ(counts[3] == "1", counts[4] == "write") << outcome.out;
    EXPECT_NE(counts[3], "0") << outcome.out;
}

TEST_F(SequenceCli, AnUnpluggingEndsTheRun) {
    Plug(2);
    const hidsim::DeviceId unplugged = m_devices[1];
    // The bench lets an observer call back into it; this one pulls the plug from inside the
    // write that delivered the second report.
    const int observer = hidsim::AddObserver([unplugged](const hidsim::Event& event) {
        if (event.kind == hidsim::EventKind::ReportReceived && event.device == unplugged &&
            hidsim::State(unplugged)->reportCount == 2) {
            hidsim::Detach(unplugged);
        }
    });
    const Outcome outcome = Run({"hop", "1", "2", "3", "4", "5", "6", "--dwell", "100", "--at-end",
                                 "0", "--index", "0", "--index", "1"});
    hidsim::RemoveObserver(observer);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("Stopped because sim://attenuator-2 was unplugged.\n"),
              std::string::npos)
        << outcome.out;
    ASSERT_EQ(outcome.levels.size(), 2u);
    // The attenuator that stays gets 1, 2, 3 and the end level 0, or 1, 2, 3, 4, 0 if the
    // unplugging is noticed one step later: 4 or 5 reports.
    const Levels& steady = outcome.levels[0];
    // Step 3 met the unplugging; step 4 only on a machine too slow to look within a dwell.
    ASSERT_GE(steady.size(), 4u);
    EXPECT_LE(steady.size(), 5u);
    EXPECT_EQ(steady.back(), 0);
    // Leaves out the last report, the end level checked above. The levels of the steps are 1, 2, 3
    // and so on, so the one at position i is i + 1.
    for (std::size_t i = 0; i + 1 < steady.size(); ++i) {
        EXPECT_EQ(steady[i], static_cast<int>(i) + 1) << i;
    }
    EXPECT_EQ(outcome.levels[1].front(), 1);
    // The unplugged one must have at least one report fewer, as it cannot have taken the end
    // level. Its records can still be read after the detaching.
    EXPECT_LE(outcome.levels[1].size(), steady.size() - 1);
}

// `run` and `step` count from 0 while the text counts from 1: run 6 and step 1 read "step 2 of 4,
// run 7". An empty `runs` stands for a sequence without an end, which leaves out the "of N".
struct ProgressCase {
    std::uint64_t run;
    std::size_t step;
    std::optional<unsigned> runs;
    std::size_t lateSteps;
    std::string text;
};

// The late figure is the summary's late steps (never steps and writes added), in the singular for
// one; the run shows where there are several or no end.
TEST(ProgressText, CountsLateStepsAsTheSummaryDoes) {
    const ProgressCase cases[] = {
        {0, 2, 1u, 0, "step 3 of 4, 3.2 s, 0 steps late"},
        {0, 3, 1u, 1, "step 4 of 4, 3.2 s, 1 step late"},
        {1, 0, 5u, 2, "step 1 of 4, run 2 of 5, 3.2 s, 2 steps late"},
        {6, 1, std::nullopt, 1, "step 2 of 4, run 7, 3.2 s, 1 step late"},
    };
    for (const ProgressCase& c : cases) {
        // The steps per run (4) and the elapsed time (3200 ms, shown as 3.2 s) are the same for
        // all the cases, so the texts differ just by what the case sets.
        EXPECT_EQ(
            ProgressText(c.run, c.step, 4, c.runs, std::chrono::milliseconds(3200), c.lateSteps),
            c.text);
    }
}

}  // namespace
}  // namespace sequence_cli_test
