// The state record: its text both ways, the damaged records it refuses, the file replaced whole
// or not at all, and the store that puts it on the disk no more often than its interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "state/state_file.h"
#include "state/state_record.h"
#include "state/state_store.h"

namespace {

namespace fs = std::filesystem;
using state::AttenuatorState;
using state::StateRecord;

// A directory of its own per test, gone afterwards.
class TempDir {
public:
    // The name joins the running test's name and a counter, so the object must be made while a
    // test runs: current_test_info() is null at other times. Parameterised tests have a slash in
    // their names ("IsRefusedAtOnce/Fifo"), which would otherwise become a nested directory. The
    // removal before the creation clears what an interrupted run left under the same name.
    TempDir() {
        // Shared by every TempDir of the process, so two made by one test get different
        // directories.
        static int counter = 0;
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name =
            "dravix-state-" + std::string(test->name()) + "-" + std::to_string(counter++);
        std::replace(name.begin(), name.end(), '/', '_');
        m_path = fs::temp_directory_path() / name;
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~TempDir() {
        // The error_code overload is used because a throw out of a destructor would end the whole
        // test program.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives its entries in no specified order, so they are sorted to let
        // tests compare the list directly.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

// Reads in binary mode so that line ends arrive as they are on the disk on every platform. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Builds one write as a program would note it. An empty optional means that this write says
// nothing of that setting, which differs from setting it to 0 or off. The time is the same for
// every call, so tests that depend on the order of writes set `when` themselves afterwards.
AttenuatorState Written(std::optional<std::string> serial, std::optional<std::string> path,
                        std::optional<int> level, std::optional<int> steps = {},
                        std::optional<bool> switching = {}, std::string by = "ann@bench") {
    return {std::move(serial),          std::move(path), level, steps, switching,
            "2026-05-01T09:30:00.250Z", std::move(by)};
}

struct RoundTripCase {
    const char* name;
    StateRecord record;
};

class RecordRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Compares the records, not their texts: a value that is lost, altered or moved to another field
// on the way through the text makes them unequal.
TEST_P(RecordRoundTrip, ReadsBackWhatWasWritten) {
    const RoundTripCase& c = GetParam();
    const std::string text = state::FormatRecord(c.record);
    const state::ParsedRecord parsed = state::ParseRecord(text);
    ASSERT_TRUE(parsed.record) << parsed.problem << "\n" << text;
    EXPECT_EQ(*parsed.record, c.record) << text;
}

// The cases put structure inside values: the serial of the last one holds '%', '=', line breaks
// and a "[attenuator]" heading, which would be read as the record's own lines if they were written
// unescaped. RangeEnds holds the lowest and highest values expected to pass, levels 0 and 30 and
// step counts 1 and 8.
const RoundTripCase kRoundTrips[] = {
    {"Empty", {}},
    {"EverySetting", {{Written("SIM0001", "sim://attenuator-1", 12, 3, true)}}},
    {"PathOnly", {{Written(std::nullopt, "/dev/hidraw3", 0, std::nullopt, false)}}},
    {"RangeEnds", {{Written("A", "a", 30, 8, false), Written("B", "b", 0, 1, true)}}},
    {"SerialWithSlashesAndDots", {{Written("../../etc/passwd", "/dev/../x", 7)}}},
    {"SettingsOfEarlierWrites", {{[] {
         // Level and switching get stamps older than the attenuator's own time while the step
         // count gets none, so one section mixes settings with and without a stamp. The line break
         // and '%' in the second writer's name check that stamps are escaped too.
         AttenuatorState one = Written("SIM0001", "sim://attenuator-1", 12, 3, true);
         one.levelStamp = state::Stamp{"2026-04-30T08:00:00.000Z", "sequence 127.0.0.1:5025"};
         one.switchingStamp = state::Stamp{"2026-04-30T09:00:00.000Z", std::string("b\n%y")};
         return one;
     }()}}},
    {"BytesOfEveryKind",
     {{Written(std::string("s\xff\x01%=\n\r[attenuator]"), std::string("p\tq r\x7f", 6), 5,
               std::nullopt, std::nullopt, "sequence [::1]:5025")}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecordRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// A record of version 1 gave an attenuator one time and writer: each of its settings has them.
TEST(RecordRead, Version1SettingsShareTheAttenuatorsTimeAndWriter) {
    const auto parsed = state::ParseRecord(
        "dravix-state 1\n[attenuator]\nserial=A\nlevel=3\nswitching=on\nwhen=t1\nby=b1\nend 1\n");
    ASSERT_TRUE(parsed.record) << parsed.problem;
    const AttenuatorState& one = parsed.record->attenuators[0];
    EXPECT_EQ(one.LevelStamp(), (state::Stamp{"t1", "b1"}));
    EXPECT_EQ(one.SwitchingStamp(), (state::Stamp{"t1", "b1"}));
}

// Each setting keeps the time and writer of its own write, whoever wrote the attenuator later.
TEST(RecordMerge, EachSettingKeepsItsOwnTimeAndWriter) {
    // Four writes to one serial at t1 to t4, each naming a single setting. After the third, the
    // attenuator's own time has moved on to t3, yet the level must still answer t1 and the
    // switching t2.
    StateRecord record;
    AttenuatorState level = Written("A", "a", 12, std::nullopt, std::nullopt, "ann@bench");
    level.when = "t1";
    AttenuatorState switching = Written("A", "a", std::nullopt, std::nullopt, true, "peer:1");
    switching.when = "t2";
    AttenuatorState steps = Written("A", "a", std::nullopt, 4, std::nullopt, "bob@lab");
    steps.when = "t3";
    AttenuatorState levelAgain = Written("A", "a", 20, std::nullopt, std::nullopt, "cy@lab");
    levelAgain.when = "t4";
    record.Merge(level);
    record.Merge(switching);
    record.Merge(steps);
    // Only the level's stamp is a parameter, because the last write changes nothing else: the
    // other two must be the same at every call. The size is asserted first, so the element is read
    // only if it is there.
    const auto check = [](const StateRecord& r, state::Stamp levelStamp) {
        ASSERT_EQ(r.attenuators.size(), 1U);
        const AttenuatorState& one = r.attenuators[0];
        EXPECT_EQ(one.LevelStamp(), levelStamp);
        EXPECT_EQ(one.SwitchingStamp(), (state::Stamp{"t2", "peer:1"}));
        EXPECT_EQ(one.StepCountStamp(), (state::Stamp{"t3", "bob@lab"}));
    };
    check(record, {"t1", "ann@bench"});
    // The stamps must survive the text as well as the merge, or a restart would give every setting
    // the time and writer of the latest write.
    const auto reread = state::ParseRecord(state::FormatRecord(record));
    ASSERT_TRUE(reread.record) << reread.problem;
    check(*reread.record, {"t1", "ann@bench"});
    // The second level write moves the level's stamp from t1 to t4 and leaves the stamps of the
    // other settings alone.
    record.Merge(levelAgain);
    check(record, {"t4", "cy@lab"});
    EXPECT_EQ(record.attenuators[0].level, 20);
    EXPECT_EQ(record.attenuators[0].when, "t4");
}

// An empty serial is none (the path is the key), so the record writes back as it was read.
TEST(RecordRead, EmptySerialIsNone) {
    const auto parsed =
        state::ParseRecord("dravix-state 1\n[attenuator]\nserial=\npath=p\nwhen=t\nby=b\nend 1\n");
    ASSERT_TRUE(parsed.record) << parsed.problem;
    EXPECT_FALSE(parsed.record->attenuators[0].serial);
    EXPECT_EQ(state::ParseRecord(state::FormatRecord(*parsed.record)).record, parsed.record);
}

struct DamagedCase {
    const char* name;
    std::string text;
    const char* problem;  // what the report says, in part
};

class DamagedRecord : public ::testing::TestWithParam<DamagedCase> {};

// One bad line costs the whole record: no part of it is handed out, and the problem text must name
// the cause, so a case cannot pass by being refused for some other reason.
TEST_P(DamagedRecord, IsRefusedWhole) {
    const DamagedCase& c = GetParam();
    const state::ParsedRecord parsed = state::ParseRecord(c.text);
    EXPECT_FALSE(parsed.record);
    EXPECT_NE(parsed.problem.find(c.problem), std::string::npos) << parsed.problem;
}

// Must stand before kDamaged, whose cases cut it up while they are initialised: objects of one
// source file are initialised in the order of their definitions.
const std::string kGood = state::FormatRecord(
    {{Written("SIM0001", "sim://attenuator-1", 12, 3), Written("SIM0002", "sim://b", 4)}});

// The cut cases stand for a file that ends early. CutMidLine keeps the six characters of "level="
// and loses the number and the line end; CutAfterFirstSection starts its search at offset 100 to
// step over the first heading, so a complete section remains and only the end line can show the
// loss. The garbage literal is split after "\x7f" because the E of "ELF" would otherwise be taken
// as a further hex digit. Level 31 is one past the highest level that the round trip accepts.
const DamagedCase kDamaged[] = {
    {"Empty", "", "no version line"},
    {"CutMidLine", kGood.substr(0, kGood.find("level=12") + 6), "cut short"},
    {"CutBeforeEnd", kGood.substr(0, kGood.rfind("end ")), "no end line"},
    {"CutAfterFirstSection", kGood.substr(0, kGood.find("[attenuator]", 100)), "no end line"},
    {"Garbage",
     "\x7f"
     "ELF\x02\x01\x01\n\x00\x00\n",
     "not a dravix state record"},
    {"WrongVersion", "dravix-state 3\n\nend 0\n", "version 3, this program reads versions 1 to 2"},
    {"StampWithoutItsSetting",
     "dravix-state 2\n[attenuator]\nserial=A\nsteps_when=t\nsteps_by=b\nwhen=t\nby=b\nend 1\n",
     "without the setting"},
    {"StampWithoutWriter",
     "dravix-state 2\n[attenuator]\nserial=A\nlevel=3\nlevel_when=t\nwhen=t\nby=b\nend 1\n",
     "without its _by="},
    {"StampInVersion1",
     "dravix-state 1\n[attenuator]\nserial=A\nlevel=3\nlevel_when=t\nlevel_by=b\nwhen=t\nby=b\n"
     "end 1\n",
     "unknown setting \"level_when\""},
    {"EndCountsMore", "dravix-state 1\n\nend 1\n", "the end line counts 1"},
    {"LevelOutOfRange", "dravix-state 1\n[attenuator]\nserial=A\nlevel=31\nwhen=t\nby=b\nend 1\n",
     "level"},
    {"StepsNotANumber", "dravix-state 1\n[attenuator]\nserial=A\nsteps=3x\nwhen=t\nby=b\nend 1\n",
     "steps"},
    {"BadEscape", "dravix-state 1\n[attenuator]\nserial=A%4\nwhen=t\nby=b\nend 1\n", "serial"},
    {"NoKey", "dravix-state 1\n[attenuator]\nlevel=3\nwhen=t\nby=b\nend 1\n",
     "without serial or path"},
    {"NoWriter", "dravix-state 1\n[attenuator]\nserial=A\nlevel=3\nend 1\n", "without when"},
    {"SameSerialTwice",
     "dravix-state 1\n[attenuator]\nserial=A\nwhen=t\nby=b\n[attenuator]\nserial=A\nwhen=t\n"
     "by=b\nend 2\n",
     "a second section for serial:A"},
    {"UnknownSetting", "dravix-state 1\n[attenuator]\nserial=A\nphase=3\nwhen=t\nby=b\nend 1\n",
     "unknown setting"},
    {"TextAfterEnd", kGood + "level=3\n", "after the end line"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DamagedRecord, ::testing::ValuesIn(kDamaged),
                         [](const auto& info) { return std::string(info.param.name); });

// The old file survives a replacement that fails at any piece, and nothing is left beside it.
class FailedReplacement : public ::testing::TestWithParam<int> {};

TEST_P(FailedReplacement, LeavesTheOldFileAlone) {
    TempDir dir;
    const fs::path file = dir.Path() / "state";
    WriteAll(file, "old record\n");
    // Three full pieces and a tail of 17 bytes make four writes, numbered 0 to 3. The failing ones
    // are the first, one in the middle and the short last one, after nearly all of the new text is
    // out.
    const std::string contents(3 * state::kWritePiece + 17, 'n');
    int piece = 0;
    const int failing = GetParam();
    std::string error;
    const bool replaced = state::ReplaceFile(
        file, contents, &error,
        [&piece, failing](const state::PieceWrite& system, const char* data, std::size_t size) {
            // The count goes up at each call, so exactly one write answers -1, as a failed system
            // write does, and the others go through to the real one.
            return piece++ == failing ? -1L : system(data, size);
        });
    EXPECT_FALSE(replaced);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(file), "old record\n");
    // The old name alone must remain: a partly written temporary file would show up as a second
    // entry.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"state"});
}

INSTANTIATE_TEST_SUITE_P(Pieces, FailedReplacement, ::testing::Values(0, 1, 3));

TEST(Replacement, ShortWritesStillGiveTheWholeFile) {
    TempDir dir;
    const fs::path file = dir.Path() / "state";
    WriteAll(file, "old record\n");
    // The numbers 0 to 1999 with their commas make 8890 bytes (6890 digits and 2000 commas). The
    // text differs all along its length, so a range that is skipped or written twice is noticed,
    // which a run of one letter could hide.
    std::string contents;
    for (int i = 0; i < 2000; ++i) {
        contents += std::to_string(i) + ',';
    }
    std::string error;
    ASSERT_TRUE(
        state::ReplaceFile(file, contents, &error,
                           [](const state::PieceWrite& system, const char* data, std::size_t size) {
                               // Each call takes at most 1000 bytes and answers how many it took,
                               // so the 8890 bytes need at least nine calls. The writer has to go
                               // on from the answered count, not from the size it asked for.
                               return system(data, std::min<std::size_t>(size, 1000));
                           }))
        << error;
    EXPECT_EQ(ReadAll(file), contents);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"state"});
}

TEST(Replacement, IntoAMissingDirectoryFailsAndSaysWhere) {
    TempDir dir;
    std::string error;
    // The replacement does not create the missing directory; it fails, and its message must hold
    // enough of the path to find the place.
    EXPECT_FALSE(state::ReplaceFile(dir.Path() / "gone" / "state", "x", &error));
    EXPECT_NE(error.find("gone"), std::string::npos) << error;
}

// A fake clock the store reads; the test moves it.
struct FakeClock {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // The function holds a pointer to this object and reads `now` at each call, so moving `now` is
    // seen at once by stores already made. The clock must outlive them and stay where it is.
    state::StateStore::Clock Reader() {
        return [this] { return now; };
    }
};

// Every store a test makes shares the fixture's directory, clock and list of reports, so two
// stores act as two programs on one record. The stores are locals of the test body and so are gone
// before the members they refer to.
class StoreTest : public ::testing::Test {
protected:
    state::StateStore MakeStore(std::chrono::milliseconds interval) {
        return state::StateStore(
            m_dir.Path(), interval, [this](const std::string& line) { m_reports.push_back(line); },
            m_clock.Reader());
    }

    TempDir m_dir;
    FakeClock m_clock;
    std::vector<std::string> m_reports;
};

TEST_F(StoreTest, WritesAtMostOncePerIntervalAndFlushesTheRest) {
    state::StateStore store = MakeStore(std::chrono::milliseconds(1000));
    store.Load();
    // A sequence of a thousand 1 ms steps: one replacement at its start, one an interval later.
    for (int step = 0; step < 1000; ++step) {
        store.Note(Written("SIM0001", "p", step % 31));
        store.Poll();
        // A thousand steps of 1.5 ms cover 1500 ms. The first poll writes at 0 ms; step 666 is at
        // 999 ms, still too early, and step 667 at 1000.5 ms writes again. The next would be due
        // after 2000 ms, so the loop ends with two writes and the later steps pending.
        m_clock.now += std::chrono::microseconds(1500);
    }
    EXPECT_EQ(store.Writes(), 2u);
    EXPECT_TRUE(store.Pending());
    // A flush does not wait for the interval to pass, but it writes only if something is pending:
    // the second one below leaves the count at 3.
    store.Flush();
    EXPECT_EQ(store.Writes(), 3u);
    EXPECT_FALSE(store.Pending());
    store.Flush();
    m_clock.now += std::chrono::seconds(5);
    store.Poll();
    EXPECT_EQ(store.Writes(), 3u) << "nothing changed, nothing written";

    const auto parsed = state::ParseRecord(ReadAll(store.File()));
    ASSERT_TRUE(parsed.record) << parsed.problem;
    ASSERT_EQ(parsed.record->attenuators.size(), 1u);
    // The last step noted is 999, and 999 % 31 is 7, so the flush must have written the newest
    // level and not the one pending since the last poll that wrote.
    EXPECT_EQ(parsed.record->attenuators[0].level, 999 % 31);
    EXPECT_TRUE(m_reports.empty());
}

TEST_F(StoreTest, MergesSettingsAndKeysBySerialElsePath) {
    state::StateStore store = MakeStore(std::chrono::milliseconds(0));
    store.Note(Written("SIM0001", "old-path", 12));
    // The same serial on a new path is the same attenuator. This write names no level, so the 12
    // from before stays, while the path and the writer are replaced.
    store.Note(Written("SIM0001", "new-path", std::nullopt, 4, std::nullopt, "127.0.0.1:4000"));
    store.Note(Written(std::string(), "/dev/hidraw1", 3));
    store.Flush();

    // A second store that has noted nothing itself can only answer from what the first one put on
    // the disk.
    state::StateStore again = MakeStore(std::chrono::milliseconds(0));
    again.Load();
    const auto bySerial = again.Find(std::string("SIM0001"), std::string("elsewhere"));
    ASSERT_TRUE(bySerial);
    EXPECT_EQ(bySerial->level, 12);
    EXPECT_EQ(bySerial->stepCount, 4);
    EXPECT_EQ(bySerial->path, "new-path");
    EXPECT_EQ(bySerial->by, "127.0.0.1:4000");
    const auto byPath = again.Find(std::nullopt, std::string("/dev/hidraw1"));
    ASSERT_TRUE(byPath);
    EXPECT_EQ(byPath->level, 3);
    // A serial that is given but unknown does not fall back to the path, although "new-path" is
    // recorded: another attenuator plugged in at that place must not get the settings of the
    // first.
    EXPECT_FALSE(again.Find(std::string("SIM0009"), std::string("new-path")));
    EXPECT_TRUE(m_reports.empty());
}

// The server and the CLI may keep one record: each replacement keeps what the other wrote of
// the attenuators it did not change itself.
TEST_F(StoreTest, TwoProgramsOnOneRecordKeepEachOthersAttenuators) {
    state::StateStore server = MakeStore(std::chrono::milliseconds(0));
    state::StateStore cli = MakeStore(std::chrono::milliseconds(0));
    // Both load while there is no file yet, so neither knows of the other's writes except by
    // reading the file again when it writes.
    server.Load();
    cli.Load();
    server.Note(Written("SIM0001", "a", 12, std::nullopt, std::nullopt, "127.0.0.1:4000"));
    server.Flush();
    cli.Note(Written("SIM0002", "b", 7));
    // Both programs write this attenuator, but different settings of it. The CLI never saw level
    // 12 at its load, so its flush has to merge into what is on the disk to keep it.
    cli.Note(Written("SIM0001", "a", std::nullopt, 2));
    cli.Flush();
    server.Note(Written("SIM0003", "c", 1, std::nullopt, std::nullopt, "127.0.0.1:4000"));
    server.Flush();

    const auto parsed = state::ParseRecord(ReadAll(server.File()));
    ASSERT_TRUE(parsed.record) << parsed.problem;
    const StateRecord& record = *parsed.record;
    ASSERT_EQ(record.attenuators.size(), 3U);
    EXPECT_EQ(record.Find("serial:SIM0001")->level, 12);
    EXPECT_EQ(record.Find("serial:SIM0001")->stepCount, 2) << "the CLI's later write";
    EXPECT_EQ(record.Find("serial:SIM0002")->level, 7);
    EXPECT_EQ(record.Find("serial:SIM0003")->level, 1);
    // The server never noted SIM0002. Its last flush must have brought the CLI's entry into its
    // memory as well as kept it in the file.
    EXPECT_EQ(server.Find(std::string("SIM0002"), std::nullopt)->level, 7)
        << "the server restores what the CLI wrote";
}

TEST_F(StoreTest, SerialsNeverShapeFileNames) {
    state::StateStore store = MakeStore(std::chrono::milliseconds(0));
    store.Note(Written("../../escape", "../x", 1));
    store.Note(Written("a/b", "/dev/hidraw0", 2));
    store.Flush();
    EXPECT_EQ(m_dir.Names(), std::vector<std::string>{"state"});
    EXPECT_FALSE(fs::exists(m_dir.Path().parent_path() / "escape"));
}

TEST_F(StoreTest, DamagedRecordIsReportedOnceAndReplacedByTheNextWrite) {
    // The bad level is on the fourth line, which the report must name. The text also lacks its end
    // line, but the bad value comes first.
    WriteAll(m_dir.Path() / "state", "dravix-state 1\n[attenuator]\nserial=A\nlevel=99\n");
    state::StateStore store = MakeStore(std::chrono::milliseconds(0));
    store.Load();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(m_reports[0].find((m_dir.Path() / "state").string()), std::string::npos)
        << m_reports[0];
    EXPECT_NE(m_reports[0].find("line 4: bad value for level"), std::string::npos) << m_reports[0];
    EXPECT_TRUE(store.Record().attenuators.empty());

    store.Note(Written("B", "b", 5));
    store.Flush();
    EXPECT_TRUE(state::ParseRecord(ReadAll(store.File())).record);
}

// A record at every limit: the most attenuators, each value as long as it may be and every
// byte escaped. Its text stays within what the reader takes, and it reads back whole.
TEST_F(StoreTest, TheLongestRecordIsReadBack) {
    StateRecord full;
    // Each round adds a new attenuator, since the index at the start makes its key distinct. The
    // keys are padded with a byte that has to be escaped, up to the longest length allowed.
    for (std::size_t i = 0; i < state::kMaxAttenuators; ++i) {
        std::string key = std::to_string(i) + "-";
        key.resize(state::kLongestKeyText, '\xFE');
        // Adding 100000 makes every index six digits long, so the times sort as text in the order
        // of the numbers, and six digits plus the padding give exactly the longest time.
        const std::string when =
            std::to_string(i + 100000) + std::string(state::kLongestWhen - 6, '\x01');
        const std::string by(state::kLongestBy, '%');
        AttenuatorState one = Written(key, key, 30, 8, false, by);
        one.when = when;
        // All three settings carry their own stamp at full length, which is the longest form a
        // section can take.
        one.levelStamp = one.stepCountStamp = one.switchingStamp = state::Stamp{when, by};
        full.Merge(one);
    }
    ASSERT_EQ(full.attenuators.size(), state::kMaxAttenuators);
    const std::string text = state::FormatRecord(full);
    EXPECT_LE(text.size(), state::LongestRecordText());
    // The limit is checked from below too: were it far larger than the longest real text, it would
    // let needlessly large files be read.
    EXPECT_GE(text.size(), state::LongestRecordText() * 9 / 10) << "the bound is far off";
    WriteAll(m_dir.Path() / "state", text);
    state::StateStore store = MakeStore(std::chrono::milliseconds(0));
    store.Load();
    // The message is evaluated only if the check fails, and then there is a first report to index.
    EXPECT_TRUE(m_reports.empty()) << m_reports[0];
    EXPECT_EQ(store.Record(), full);

    // One more attenuator takes the place of the one written longest ago.
    AttenuatorState newer = Written("NEW", "new", 1);
    // "200000" sorts after every time made above, which all begin with '1', so the new entry is
    // the latest and attenuator 0, with "100000", is the oldest.
    newer.when = "200000";
    full.Merge(newer);
    ASSERT_EQ(full.attenuators.size(), state::kMaxAttenuators);
    EXPECT_EQ(full.attenuators.back().serial, "NEW");
    // The store still holds the full record from before this merge, so its first entry gives the
    // key of the one that had to go.
    EXPECT_EQ(full.Find(state::KeyOf(store.Record().attenuators[0])), nullptr);
}

// Values past their limits: a writer's name is cut to it, a serial no library hands out is not
// recorded, and a record holding either is refused.
TEST(RecordLimits, AreKeptByMergeAndByTheReader) {
    StateRecord record;
    record.Merge(Written("A", "a", 1, std::nullopt, std::nullopt,
                         std::string(state::kLongestBy + 40, 'u') + "@host"));
    // One byte over the limit for a key. The merge drops this write whole rather than cutting the
    // serial, since a cut serial could match another attenuator's.
    record.Merge(Written(std::string(state::kLongestKeyText + 1, 's'), "b", 2));
    ASSERT_EQ(record.attenuators.size(), 1u);
    EXPECT_EQ(record.attenuators[0].by.size(), state::kLongestBy);

    const std::string longBy = "dravix-state 2\n[attenuator]\nserial=A\nwhen=t\nby=" +
                               std::string(state::kLongestBy + 1, 'b') + "\nend 1\n";
    EXPECT_NE(state::ParseRecord(longBy).problem.find("bad value for by"), std::string::npos);
    std::string many = "dravix-state 2\n";
    // The `<=` makes one section more than the limit. The end line below counts them correctly, so
    // the number of attenuators is the only thing wrong with the text.
    for (std::size_t i = 0; i <= state::kMaxAttenuators; ++i) {
        many += "[attenuator]\nserial=" + std::to_string(i) + "\nwhen=t\nby=b\n";
    }
    many += "end " + std::to_string(state::kMaxAttenuators + 1) + "\n";
    EXPECT_NE(state::ParseRecord(many).problem.find("more than 1024 attenuators"),
              std::string::npos);
}

// A damaged record far larger than any the program writes (200 MB, sparse) is refused at once
// by its size, reported, and replaced by the next write.
TEST_F(StoreTest, ARecordLargerThanTheLimitIsRefusedUnread) {
    const fs::path file = m_dir.Path() / "state";
    WriteAll(file, "dravix-state 2\n");
    // Growing the file keeps its valid first line and fills the rest with zeros, mostly without
    // using disk space. The report must speak of the size, not of a bad line.
    fs::resize_file(file, 200u * 1024 * 1024);
    state::StateStore store = MakeStore(std::chrono::milliseconds(0));
    store.Load();
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(
        m_reports[0].find("holds more than " + std::to_string(state::RecordFileLimit()) + " bytes"),
        std::string::npos)
        << m_reports[0];
    store.Note(Written("B", "b", 5));
    store.Flush();
    // The write that follows must not report the same damaged file a second time.
    EXPECT_EQ(m_reports.size(), 1u);
    // The new record takes the place of the whole file: writing over its beginning would leave the
    // size at 200 MB.
    EXPECT_LT(fs::file_size(file), 4096u);
    EXPECT_TRUE(state::ParseRecord(ReadAll(file)).record);
}

#ifndef _WIN32

struct NotRegularCase {
    const char* name;
    std::function<void(const fs::path& file)> make;
    const char* problem;
    bool replaced;  // a write puts a regular file in its place
};

// StoreTest is already a gtest Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class NotARegularRecord : public StoreTest, public ::testing::WithParamInterface<NotRegularCase> {};

// What is at the record's place but is no regular file is refused without waiting (a FIFO
// would hold its reader until a writer came) and without following a link; the next write
// replaces it where a rename can.
TEST_P(NotARegularRecord, IsRefusedAtOnce) {
    const NotRegularCase& c = GetParam();
    const fs::path file = m_dir.Path() / "state";
    c.make(file);
    state::StateStore store = MakeStore(std::chrono::milliseconds(0));
    // The load runs on a thread of its own so that a reader that blocks is seen as a timeout
    // instead of hanging the test. The future is declared after the store and waits for the thread
    // when destroyed, so the store outlives its use there.
    std::future<void> loading = std::async(std::launch::async, [&store] { store.Load(); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // A reader waiting in open() for a FIFO's writer: give it one, so that the test ends.
        const int writer = open(file.c_str(), O_WRONLY | O_NONBLOCK);
        loading.wait();
        close(writer);
        FAIL() << "the record's reader waited for a writer";
    }
    // The future was ready before this point, so what the loading thread put into m_reports can be
    // read here without a lock.
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(m_reports[0].find("not a regular file but " + std::string(c.problem)),
              std::string::npos)
        << m_reports[0];
    EXPECT_TRUE(store.Record().attenuators.empty());

    store.Note(Written("B", "b", 5));
    store.Flush();
    // symlink_status looks at the entry itself. Following a link to a regular file would answer
    // true even if the link had not been replaced.
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(file)), c.replaced);
    if (c.replaced) {
        EXPECT_EQ(state::ParseRecord(ReadAll(file)).record->attenuators[0].serial, "B");
    }
}

// The link leads to a valid record, so a reader that followed it would load "LINKED" and report
// nothing, and the test would fail.
void MakeLinkToAGoodRecord(const fs::path& file) {
    const fs::path target = file.parent_path() / "elsewhere";
    WriteAll(target, state::FormatRecord({{Written("LINKED", "l", 3)}}));
    fs::create_symlink(target, file);
}

void MakeSocket(const fs::path& file) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array, and the copy below does not check its size. Strictly less
    // leaves room for the closing null.
    ASSERT_LT(file.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, file.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the name that bind() made, so the socket stays in the
    // directory for the store to find.
    close(fd);
}

// A rename can replace a FIFO, a link or a socket with a file, but not a directory, so the last
// case expects the directory to be still there after the write.
const NotRegularCase kNotRegular[] = {
    {"Fifo", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); }, "a FIFO",
     true},
    {"SymbolicLink", MakeLinkToAGoodRecord, "a symbolic link", true},
    {"Socket", MakeSocket, "a socket", true},
    {"Directory", [](const fs::path& file) { fs::create_directory(file); }, "a directory", false},
};

INSTANTIATE_TEST_SUITE_P(Kinds, NotARegularRecord, ::testing::ValuesIn(kNotRegular),
                         [](const auto& info) { return std::string(info.param.name); });

#endif

TEST_F(StoreTest, FailedWriteKeepsTheChangesForTheNextAndSaysSoOnce) {
    state::StateStore store = MakeStore(std::chrono::milliseconds(0));
    store.Note(Written("A", "a", 1));
    store.Flush();
    bool failing = true;
    // Set after the first flush, so level 1 is on the disk before any write fails. The flag is
    // captured by reference, which lets the test end the failure later without setting another
    // filter.
    store.SetWriteFilter(
        [&failing](const state::PieceWrite& system, const char* data, std::size_t size) {
            return failing ? -1L : system(data, size);
        });
    store.Note(Written("A", "a", 2));
    store.Flush();
    // The second failed flush tries again but adds no second report; the change stays pending and
    // the file still holds level 1.
    store.Flush();
    EXPECT_TRUE(store.Pending());
    ASSERT_EQ(m_reports.size(), 1u);
    EXPECT_NE(m_reports[0].find("not written"), std::string::npos) << m_reports[0];
    EXPECT_EQ(state::ParseRecord(ReadAll(store.File())).record->attenuators[0].level, 1);

    failing = false;
    // Nothing is noted again before this flush: level 2 can reach the disk only because the failed
    // writes kept it.
    store.Flush();
    EXPECT_FALSE(store.Pending());
    EXPECT_EQ(state::ParseRecord(ReadAll(store.File())).record->attenuators[0].level, 2);
}

}  // namespace
