// `last` on the simulated bench: every CLI write and a sequence's last step go into the user's
// state record, which `last` and `last --json` show as written, not read back; a write that
// failed is not recorded; a damaged record is a failure that names the file and the fault.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "hidlib/sim/bench.h"
#include "state/state_store.h"

// Named, so that its helpers stay this file's own where a unity build compiles it together
// with the program's other files.
namespace last_test {
namespace {

namespace fs = std::filesystem;

// What one RunCli call left behind: its return value and the full text of the two streams it was
// given.
struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

// std::getline drops the line end and yields nothing after a final one, so "a\nb\n" gives two
// elements and an empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

#ifdef _WIN32
constexpr const char* kStateVariable = "LOCALAPPDATA";
void SetStateVariable(const char* value) {
    // _putenv_s takes no null pointer, so null has to become a string first.
    _putenv_s(kStateVariable, value ? value : "");
}
#else
constexpr const char* kStateVariable = "XDG_STATE_HOME";
void SetStateVariable(const char* value) {
    if (value != nullptr) {
        // The final 1 makes setenv replace a value that is already there; with 0 a variable set by
        // the caller's shell would stay in force.
        setenv(kStateVariable, value, 1);
    } else {
        unsetenv(kStateVariable);
    }
}
#endif

// Every write of this program's tests records into the build's temporary directory, never the
// home of whoever runs them.
class StateHomeEnvironment : public ::testing::Environment {
public:
    // Runs before the first test of the whole program. LastTest::SetUp later finds this value,
    // keeps it as the earlier one and puts it back.
    void SetUp() override {
        m_home = fs::temp_directory_path() / "dravix-cli-test-state";
        SetStateVariable(m_home.string().c_str());
    }
    void TearDown() override {
        // With an error code remove_all does not throw, so a directory that cannot be deleted does
        // not fail the run.
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }

private:
    fs::path m_home;
};

// Initialising this variable is what registers the environment, before main starts the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kStateHome =
    ::testing::AddGlobalTestEnvironment(new StateHomeEnvironment);

// The user's state directory points into a directory of the test's own.
class LastTest : public ::testing::Test {
protected:
    // Gives each test an empty bench and an empty directory named after it, then points the state
    // variable there. The variable's earlier value has to be read before it is overwritten.
    void SetUp() override {
        hidsim::Reset();
        std::string name =
            "dravix-last-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A parameterized test's name holds a slash, which would make a nested path:
        // "ReadsTheNamedDirectory/Damaged" becomes "ReadsTheNamedDirectory_Damaged".
        std::replace(name.begin(), name.end(), '/', '_');
        m_home = fs::temp_directory_path() / name;
        // A run that was interrupted may have left its record here, and the tests that expect no
        // record would then read it.
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        const char* earlier = std::getenv(kStateVariable);
        // Copied, because the pointer from getenv may not outlive the next change to the
        // environment. nullopt means the variable was not set, which TearDown turns back into
        // unset.
        m_earlier = earlier != nullptr ? std::optional<std::string>(earlier) : std::nullopt;
        SetStateVariable(m_home.string().c_str());
    }
    void TearDown() override {
        SetStateVariable(m_earlier ? m_earlier->c_str() : nullptr);
        hidsim::Reset();
        std::error_code ignored;
        fs::remove_all(m_home, ignored);
    }

    // Attaches the attenuators one after another, the first being the one the tests expect as
    // SIM0001 at --index 0. With failWrite every one of them gets the write fault.
    void Plug(std::size_t count, bool failWrite = false) {
        for (std::size_t i = 0; i < count; ++i) {
            const hidsim::DeviceId id = hidsim::AttachAttenuator();
            hidsim::Faults faults;
            faults.failWrite = failWrite;
            hidsim::SetFaults(id, faults);
        }
    }

    // Runs the CLI inside the test process. The streams are new for each call, so the output of
    // one command never mixes with that of another.
    Outcome Run(const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        Outcome outcome;
        outcome.status = RunCli(args, out, err, {});
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    }

    // Worked out at each call from the environment, so it names the test's own record only between
    // SetUp and TearDown.
    fs::path RecordFile() const { return state::UserStateDirectory() / "state"; }

    fs::path m_home;

private:
    std::optional<std::string> m_earlier;
};

// Each setting keeps the time of the write that set it: an attenuator written once shows one
// line, one whose settings were written apart a line per write, oldest first.
TEST_F(LastTest, ShowsEachAttenuatorsLastWritesAsWrittenNotReadBack) {
    Plug(2);
    // Leaves SIM0001 with two writes that still count: step count 3, then the ramp, which goes 1,
    // 3, 5 and so replaces level 12 with 5. SIM0002 has its single write of level 7.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"level", "12", "--index", "0"},
             {"steps", "3", "--index", "0"},
             {"level", "7", "--index", "1"},
             {"ramp", "1", "5", "--step", "2", "--dwell", "1", "--index", "0"}}) {
        ASSERT_EQ(Run(args).status, 0) << args[0];
        // The record's times have milliseconds: one apart for each write.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::string by = state::UserAtHost();

    const Outcome text = Run({"last"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    const auto lines = Lines(text.out);
    // The heading, three lines for SIM0001 (its name and one per write) and one for SIM0002. It is
    // an ASSERT because the checks below index into the lines.
    ASSERT_EQ(lines.size(), 5U) << text.out;
    EXPECT_EQ(lines[0],
              "Last written to each attenuator (as sent, not read back from the "
              "device), from " +
                  RecordFile().string() + ":");
    const std::vector<std::string> starts = {
        "SIM0001 (sim://attenuator-1):", "  step count 3; by " + by + " at ",
        "  level 5 dB; by " + by + " at ",
        "SIM0002 (sim://attenuator-2): level 7 dB; by " + by + " at "};
    // Only the beginnings are compared, since the times differ from run to run; i + 1 skips the
    // heading.
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(lines[i + 1].substr(0, starts[i].size()), starts[i]) << text.out;
    }
    // The loop would accept more text after the colon; with settings written apart, the
    // attenuator's own line must end there.
    EXPECT_EQ(lines[1], starts[0]);
    EXPECT_EQ(lines[2].back(), 'Z') << "UTC";
    // A time such as 2026-05-01T09:30:00.250Z is 24 characters long. With fixed width and UTC
    // throughout, comparing the strings compares the times, so the step count must be the older
    // line.
    EXPECT_LT(lines[2].substr(lines[2].size() - 24), lines[3].substr(lines[3].size() - 24));

    const Outcome json = Run({"last", "--json"});
    EXPECT_EQ(json.status, 0);
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["file"], RecordFile().string());
    EXPECT_EQ(object["read_back"], false);
    ASSERT_EQ(object["attenuators"].size(), 2U);
    const auto& one = object["attenuators"][0];
    EXPECT_EQ(one["serial"], "SIM0001");
    EXPECT_EQ(one["path"], "sim://attenuator-1");
    EXPECT_EQ(one["level"], 5);
    EXPECT_EQ(one["steps"], 3);
    // A setting that was never written is present as null, not left out.
    EXPECT_TRUE(one["switching"].is_null());
    EXPECT_EQ(one["by"], by);
    EXPECT_EQ(one["level_by"], by);
    EXPECT_EQ(one["steps_by"], by);
    // The entry's own "when" is that of its newest write, so it equals the level's time, while the
    // step count keeps its older one.
    EXPECT_EQ(one["level_when"], one["when"]) << "the ramp wrote last";
    EXPECT_LT(one["steps_when"].get<std::string>(), one["level_when"].get<std::string>());
    EXPECT_TRUE(one["switching_by"].is_null());
    EXPECT_TRUE(one["switching_when"].is_null());
    EXPECT_EQ(object["attenuators"][1]["level"], 7);
    EXPECT_TRUE(object["attenuators"][1]["steps"].is_null());
}

// The write itself must report failure with status 1, yet reading the record afterwards succeeds
// and lists no attenuator.
TEST_F(LastTest, AFailedWriteIsNotRecorded) {
    Plug(1, true);
    EXPECT_EQ(Run({"level", "12"}).status, 1);
    const Outcome json = Run({"last", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_TRUE(nlohmann::json::parse(json.out)["attenuators"].empty()) << json.out;
}

struct RecordCase {
    const char* name;
    std::string record;  // the file's text; empty: no file
    bool json;
    int status;
    std::string out;           // all of it, "<file>" standing for the record's name
    // Compared over its own length only, so a row may stop before the end of the message, as
    // Damaged does; an empty one puts no condition on the error text.
    std::string errStart;      // likewise
    // Goes with an empty record, as there is no directory to write the file into.
    bool noDirectory = false;  // --state-dir names a directory that is not there
};

// GoogleTest finds this by argument type, so it must stay in RecordCase's namespace. Failures then
// show the row's name instead of the struct's raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

// LastTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LastRecordTest : public LastTest, public ::testing::WithParamInterface<RecordCase> {};

// "<file>" and "<dir>" stand for the record's file and directory.
std::string WithFile(std::string text, const std::string& file, const std::string& dir) {
    for (const auto& [mark, name] : {std::pair{"<file>", file}, std::pair{"<dir>", dir}}) {
        // Replaces the first occurrence only, so an expected text may hold each mark once.
        const std::size_t at = text.find(mark);
        if (at != std::string::npos) {
            text.replace(at, std::string(mark).size(), name);
        }
    }
    return text;
}

TEST_P(LastRecordTest, ReadsTheNamedDirectory) {
    const RecordCase& c = GetParam();
    const fs::path dir = m_home / "service";
    if (!c.noDirectory) {
        fs::create_directories(dir);
    }
    if (!c.record.empty()) {
        // The temporary stream closes at the end of this statement, so the record is on disk
        // before the CLI reads it. Binary mode keeps each "\n" a single byte on Windows too.
        std::ofstream(dir / "state", std::ios::binary) << c.record;
    }
    std::vector<std::string> args{"last", "--state-dir", dir.string()};
    if (c.json) {
        args.push_back("--json");
    }
    const Outcome outcome = Run(args);
    const std::string file = (dir / "state").string();
    EXPECT_EQ(outcome.status, c.status);
    // In JSON the names are JSON strings (a Windows path's backslashes doubled).
    const auto inJson = [](const std::string& name) {
        // dump adds the quotes and escapes; the outer quotes are cut off because the expected text
        // already has its own around the mark.
        const std::string quoted = nlohmann::json(name).dump();
        return quoted.substr(1, quoted.size() - 2);
    };
    EXPECT_EQ(outcome.out, c.json ? WithFile(c.out, inJson(file), inJson(dir.string()))
                                  : WithFile(c.out, file, dir.string()));
    const std::string errStart = WithFile(c.errStart, file, dir.string());
    EXPECT_EQ(outcome.err.substr(0, errStart.size()), errStart);
    // Reading must not create a directory that was missing.
    EXPECT_EQ(fs::exists(dir), !c.noDirectory);
}

// Here one "when" and "by" cover the whole attenuator; the JSON row expects them again as
// level_when and level_by. Defined ahead of kRecords, which copies it during initialisation in
// order of definition.
const std::string kServiceRecord =
    "dravix-state 1\n[attenuator]\nserial=SIM0042\npath=/dev/hidraw3\nlevel=30\n"
    "when=2026-05-01T09:30:00.250Z\nby=192.0.2.7:50312\nend 1\n";

// Level and step count by a sweep, switching earlier by a client.
const std::string kServiceRecordWrittenApart =
    "dravix-state 2\n[attenuator]\nserial=SIM0042\npath=/dev/hidraw3\nlevel=30\nsteps=2\n"
    "switching=on\nswitching_when=2026-05-01T09:29:00.000Z\nswitching_by=192.0.2.7:50312\n"
    "when=2026-05-01T09:30:00.250Z\nby=sequence 192.0.2.9:5025\nend 1\n";

const RecordCase kRecords[] = {
    {"ServiceRecord", kServiceRecord, false, 0,
     "Last written to each attenuator (as sent, not read back from the device), from <file>:\n"
     "SIM0042 (/dev/hidraw3): level 30 dB; by 192.0.2.7:50312 at 2026-05-01T09:30:00.250Z\n",
     ""},
    {"ServiceRecordJson", kServiceRecord, true, 0,
     "{\"file\": \"<file>\", \"read_back\": false, \"attenuators\": [{\"serial\": \"SIM0042\", "
     "\"path\": \"/dev/hidraw3\", \"level\": 30, \"steps\": null, \"switching\": null, \"by\": "
     "\"192.0.2.7:50312\", \"when\": \"2026-05-01T09:30:00.250Z\", \"level_by\": "
     "\"192.0.2.7:50312\", \"level_when\": \"2026-05-01T09:30:00.250Z\", \"steps_by\": null, "
     "\"steps_when\": null, \"switching_by\": null, \"switching_when\": null}]}\n",
     ""},
    {"SettingsWrittenApart", kServiceRecordWrittenApart, false, 0,
     "Last written to each attenuator (as sent, not read back from the device), from <file>:\n"
     "SIM0042 (/dev/hidraw3):\n"
     "  switching on; by 192.0.2.7:50312 at 2026-05-01T09:29:00.000Z\n"
     "  level 30 dB, step count 2; by sequence 192.0.2.9:5025 at 2026-05-01T09:30:00.250Z\n",
     ""},
    {"NoRecordYet", "", false, 0, "", "dravix-cli: Nothing recorded in <file> yet.\n"},
    {"NoRecordYetJson", "", true, 0,
     "{\"file\": \"<file>\", \"read_back\": false, \"attenuators\": []}\n", ""},
    {"Damaged", kServiceRecord.substr(0, 40), false, 1, "",
     "dravix-cli: last: the record <file> is damaged: line 3: no line end"},
    {"WrongVersionJson", "dravix-state 3\nend 0\n", true, 1,
     "{\"error\": {\"kind\": \"record\", \"message\": \"last: the record <file> is damaged: line "
     "1: version 3, this program reads versions 1 to 2.\"}}\n",
     ""},
    {"NoSuchDirectory", "", false, 1, "",
     "dravix-cli: last: --state-dir <dir>: no such directory.\n", true},
    {"NoSuchDirectoryJson", "", true, 1,
     "{\"error\": {\"kind\": \"record\", \"message\": \"last: --state-dir <dir>: no such "
     "directory.\"}}\n",
     "", true},
};

// The row's name becomes part of the test's name, and through LastTest::SetUp of its directory, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LastRecordTest, ::testing::ValuesIn(kRecords),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace last_test
