// The events' stream sink (which events become lines, and how) and the journal's detection from
// $JOURNAL_STREAM against standard error's own device and inode.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "events/event_sink.h"

#ifdef __linux__
#include <sys/stat.h>
#endif

namespace {

struct StreamCase {
    const char* name;
    events::Event event;
    bool logWrites;
    std::string line;  // what the sink prints; empty: nothing
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

// Sets only the kind and the text; the other fields keep the defaults of events::Event.
events::Event Of(events::Kind kind, const std::string& message) {
    events::Event event;
    event.kind = kind;
    event.message = message;
    return event;
}

// The arguments are serial number, path, command, value, success, error text and origin, in that
// order.
const events::Event kWrite =
    events::WriteEvent("SIM0002", "/dev/hidraw4", "level", "7", true, "", "127.0.0.1:40312");
// With no serial number, the printed line names the path alone instead of putting it in
// parentheses after the serial number.
const events::Event kFailed = events::WriteEvent("", "/dev/hidraw4", "steps", "3", false,
                                                 "writing to /dev/hidraw4 failed", "sequence x");
// A restore is printed even when logWrites is off, and its line leaves out the origin that other
// writes show after "by".
const events::Event kRestore =
    events::WriteEvent("SIM0001", "sim://a", "restore", "level 12", true, "", "restore");

class StreamSinkTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamSinkTest, PrintsWhatStandardErrorShows) {
    const StreamCase& c = GetParam();
    std::ostringstream out;
    events::StreamSink sink(out, c.logWrites);
    sink.Emit(c.event);
    // An empty expectation means no output at all, not even a line break. Any other line must end
    // in exactly one.
    EXPECT_EQ(out.str(), c.line.empty() ? "" : c.line + "\n");
}

// The logWrites flag matters only where a row sets it on purpose: kWrite appears with both values,
// while the Start event stays out even with true.
const StreamCase kStreamCases[] = {
    {"DoorLineAsItWas", Of(events::Kind::Door, "listening on 127.0.0.1:5025 for loopback clients"),
     false, "listening on 127.0.0.1:5025 for loopback clients"},
    {"ClientLineAsItWas",
     Of(events::Kind::Client, "client 127.0.0.1:4 accepted (1 of 64 connections)"), false,
     "client 127.0.0.1:4 accepted (1 of 64 connections)"},
    {"StartLeftOut", Of(events::Kind::Start, "dravix-cli serve starting"), true, ""},
    {"WriteLeftOutByDefault", kWrite, false, ""},
    {"WriteWithLogWrites", kWrite, true,
     "write level 7 to SIM0002 (/dev/hidraw4) by 127.0.0.1:40312: ok"},
    {"FailedWriteWithoutSerial", kFailed, true,
     "write steps 3 to /dev/hidraw4 by sequence x: failed: writing to /dev/hidraw4 failed"},
    {"RestoreAlways", kRestore, false, "restore level 12 to SIM0001 (sim://a): ok"},
};

INSTANTIATE_TEST_SUITE_P(Cases, StreamSinkTest, ::testing::ValuesIn(kStreamCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WriteEventTest, CarriesTheJournalFields) {
    EXPECT_EQ(kFailed.Field("DRAVIX_SERIAL"), "");
    EXPECT_EQ(kFailed.Field("DRAVIX_PATH"), "/dev/hidraw4");
    EXPECT_EQ(kFailed.Field("DRAVIX_COMMAND"), "steps");
    EXPECT_EQ(kFailed.Field("DRAVIX_VALUE"), "3");
    // The result field joins the outcome and the error text, so a journal reader needs no further
    // field to learn the reason.
    EXPECT_EQ(kFailed.Field("DRAVIX_RESULT"), "failed: writing to /dev/hidraw4 failed");
    EXPECT_EQ(kFailed.Field("DRAVIX_ORIGIN"), "sequence x");
    // A failed write is raised to Warning; a successful one stays at Info.
    EXPECT_EQ(kFailed.priority, events::Priority::Warning);
    EXPECT_EQ(kWrite.priority, events::Priority::Info);
}

#ifdef __linux__
class JournalDetection : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    void TearDown() override { unsetenv("JOURNAL_STREAM"); }
};

TEST_F(JournalDetection, OnlyStandardErrorsOwnDeviceAndInode) {
    struct stat status {};
    // Standard error may be a terminal, a pipe or a file when the tests run, so the matching pair
    // is taken from descriptor 2 itself.
    ASSERT_EQ(fstat(2, &status), 0);
    const std::string device = std::to_string(status.st_dev);
    const std::string inode = std::to_string(status.st_ino);
    // The variable holds device and inode as decimal numbers joined by a colon. Being off by one
    // in either number, or having a trailing character after a correct pair, must already count as
    // no match.
    const std::pair<std::string, bool> cases[] = {
        {device + ":" + inode, true},
        {device + ":" + std::to_string(status.st_ino + 1), false},
        {std::to_string(status.st_dev + 1) + ":" + inode, false},
        {device + ":" + inode + "x", false},
        {"", false},
        {"garbage", false},
    };
    for (const auto& [value, journal] : cases) {
        // The last argument makes setenv replace the value of the round before.
        setenv("JOURNAL_STREAM", value.c_str(), 1);
        EXPECT_EQ(events::StandardErrorIsJournal(), journal) << value;
    }
    // A variable that is not set is a different case from the empty one above, since getenv then
    // returns null.
    unsetenv("JOURNAL_STREAM");
    EXPECT_FALSE(events::StandardErrorIsJournal());
}
#endif

}  // namespace
