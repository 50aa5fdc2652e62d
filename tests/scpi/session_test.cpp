// A session on the simulated bench: lines in, responses out, and the reports each virtual
// attenuator received.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "hidlib/sim/bench.h"
#include "hidlib/sim/report_text.h"
#include "instrument/session.h"

namespace {

// Passed to each session and expected back as the last field of its `*IDN?` answer.
constexpr const char* kVersion = "1.2.3";
// Stands for an empty result of `HandleLine`, so that a table of expected texts can tell a line
// that answers nothing from one that answers an empty text.
constexpr const char* kNoResponse = "<none>";

// The delivered reports of a device as hex lines.
std::vector<std::string> Delivered(hidsim::DeviceId device) {
    std::vector<std::string> lines;
    for (const hidsim::Report& report : hidsim::Reports(device)) {
        // Reports that were not delivered are left out, so tests that inject faults compare only
        // what reached the device.
        if (report.delivered()) {
            // Only the payload bytes of each report matter here; the rest are zero padding.
            const std::size_t used = report.bytes[0] == 1 ? 9 : report.bytes[0] == 2 ? 2 : 3;
            // The first byte decides how much is kept: nine bytes for 1, two for 2, otherwise
            // three. A level of 12 thus reads "03 00 0C", without its padding.
            lines.push_back(
                hidsim::HexBytes(std::span<const std::uint8_t>(report.bytes.data(), used)));
        }
    }
    return lines;
}

// Gives each test a bench with two attenuators and one pool for its sessions to share. Sessions
// are locals of the test bodies, so they end before `TearDown` resets the bench and before the
// pool goes.
class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        hidsim::Reset();
        m_first = hidsim::AttachAttenuator();
        m_second = hidsim::AttachAttenuator();
    }
    void TearDown() override { hidsim::Reset(); }

    // Runs the whole line at once through `HandleLine`. An answer comes back without a line feed;
    // a line that asks nothing gives `kNoResponse`.
    static std::string Respond(scpi::Session& session, const std::string& line) {
        return session.HandleLine(line).value_or(kNoResponse);
    }

    // Detaching changes only the bench. No event source runs in these tests, so the pool has to be
    // told by hand, with the path read while the device is still attached.
    void Unplug(hidsim::DeviceId device) {
        const std::string path = hidsim::State(device)->properties.path;
        hidsim::Detach(device);
        m_pool.OnDeviceRemoved(MultiByteToWide(path.c_str()));
    }

    hidsim::DeviceId m_first = hidsim::kNoDevice;
    hidsim::DeviceId m_second = hidsim::kNoDevice;
    scpi::DevicePool m_pool;
};

// One line sent and the response it must give, compared in full; `kNoResponse` where nothing may
// be answered.
struct Exchange {
    const char* line;
    const char* response;
};

// A conversation held by one session, then all that each attenuator may have received by its end.
// The report lists are compared whole, so a write too many fails a case just as a missing one
// does, and an empty list says that nothing was delivered.
struct ScriptCase {
    const char* name;
    // What the session starts with; `{}` chooses nothing, which is ambiguous while both
    // attenuators are attached.
    DeviceChoice choice;
    std::vector<Exchange> exchanges;
    // Expected in the order written. An equal level is written again: `ATT 12` followed by
    // `att:lev 1.2E1` gives "03 00 0C" twice. For a step count, as many zero bytes follow the
    // leading 01 as steps were asked for, and FF fills the rest: a count of 3 gives "01 00 00 00
    // FF FF FF FF FF".
    std::vector<std::string> firstReports;
    std::vector<std::string> secondReports;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case runs on a fresh fixture, so levels, choices and handles do not pass from one script to
// the next.
class SessionScriptTest : public SessionTest, public ::testing::WithParamInterface<ScriptCase> {};

// The session lives through all exchanges of its case, so a level, a choice or a queued error from
// one line is seen by the lines after it. The order of the exchanges is therefore part of the
// case.
TEST_P(SessionScriptTest, AnswersAndWrites) {
    scpi::Session session(m_pool, GetParam().choice, kVersion);
    for (const Exchange& exchange : GetParam().exchanges) {
        // The line is added to the failure text because one case holds several exchanges.
        EXPECT_EQ(Respond(session, exchange.line), exchange.response) << exchange.line;
    }
    // Looked at only after the last exchange, so these lists cover the whole script, including
    // lines that should have written nothing.
    EXPECT_EQ(Delivered(m_first), GetParam().firstReports);
    EXPECT_EQ(Delivered(m_second), GetParam().secondReports);
}

// Names the attenuator that `SetUp` attaches first, so a session started with it can write without
// a `DEV:SEL` of its own.
const DeviceChoice kFirstByPath{"sim://attenuator-1", {}, {}};

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scripts, SessionScriptTest, ::testing::Values(
    ScriptCase{"IdentifyWithoutChoice", {}, {
        {"*IDN?", "Dravix,Step attenuator,0,1.2.3"}}, {}, {}},
    ScriptCase{"IdentifyChosenDevice", kFirstByPath, {
        {"*IDN?", "Dravix,Simulated step attenuator,SIM0001,1.2.3"}}, {}, {}},
    ScriptCase{"LevelWrittenAndReadBack", kFirstByPath, {
        {"ATT?", "9.91E37"},
        {"ATT 12", kNoResponse},
        {"ATT?", "12"},
        {"att:lev 1.2E1;ATTENUATION:LEVEL?", "12"},
        {"SYST:ERR?", "0,\"No error\""}}, {"03 00 0C", "03 00 0C"}, {}},
    ScriptCase{"BadValuesWriteNothing", kFirstByPath, {
        {"ATT 31", kNoResponse},
        {"ATT 99.5;ATT abc", kNoResponse},
        {"SWIT MAYBE", kNoResponse},
        {"SYST:ERR?;SYST:ERR?;ERR?;ERR?", "-222,\"Data out of range\";-222,\"Data out of "
                                               "range\";-104,\"Data type error\";-224,\"Illegal "
                                               "parameter value\""},
        {"SYST:ERR?", "0,\"No error\""}},
        {}, {}},
    // Numbers as the standards read them: rounded to a whole dB (halves away from zero), dB as
    // the level's unit, Booleans rounded, the limits and *RST values, the node suffix 1; nothing
    // of it is an error.
    ScriptCase{"NumbersAsTheStandardsReadThem", kFirstByPath, {
        {"ATT 12.4;ATT?", "12"},
        {"ATT 12.5;ATT?", "13"},
        {"ATT 12 DB;ATT?;ATT 13DB;ATT?;ATT 12 db;ATT?", "12;13;12"},
        {"SWIT 2;SWIT?;SWIT 0.4;SWIT?", "1;0"},
        {"ATT? MAX;ATT? MIN;ATT? DEF", "30;0;30"},
        {"*ESE 60.4;*SRE 32.6;*ESE?;*SRE?", "60;33"},
        {"SWE:DWEL 1;DWEL DEF;DWEL?", "0.100000"},
        {"SOUR1:SWE:STAR 7;:SOUR1:SWE:STAR?", "7"},
        {"SYST:ERR?", "0,\"No error\""}},
        {"03 00 0C", "03 00 0D", "03 00 0C", "03 00 0D", "03 00 0C", "02 01", "02 00"}, {}},
    // The units the standards set apart from the ones this instrument has none of.
    ScriptCase{"WrongAndUnwantedUnits", kFirstByPath, {
        {"ATT 12 V", kNoResponse},
        {"*ESE 12 DB", kNoResponse},
        {"ATT? DB", kNoResponse},
        {"SYST:ERR?;ERR?;ERR?;ERR?", "-131,\"Invalid suffix\";-138,\"Suffix not allowed\";"
                                     "-108,\"Parameter not allowed\";0,\"No error\""}},
        {}, {}},
    ScriptCase{"SeveralAttachedAndNoChoice", {}, {
        {"ATT 5", kNoResponse},
        {"SYST:ERR?", "-241,\"Hardware missing;more than one attenuator matches; choose one "
                      "with DEVice:SELect \"\"<path>\"\"\""}},
        {}, {}},
    // Every known query answers, so that a client waiting for the answer never hangs; what it
    // could not tell is queued as -241.
    ScriptCase{"QueriesWithoutADeviceAnswerNotANumber", {}, {
        {"ATT?;STEP:COUN?;SWIT?;DEV:SEL?;DEV:SEL:SER?", "9.91E37;9.91E37;9.91E37;\"\";\"\""},
        {"*IDN?", "Dravix,Step attenuator,0,1.2.3"},
        {"SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?",
         R"(-241,"Hardware missing;more than one attenuator matches; choose one with DEVice:SELect ""<path>""";)"
         R"(-241,"Hardware missing;more than one attenuator matches; choose one with DEVice:SELect ""<path>""";)"
         R"(-241,"Hardware missing;more than one attenuator matches; choose one with DEVice:SELect ""<path>""";)"
         R"(-241,"Hardware missing;more than one attenuator matches; choose one with DEVice:SELect ""<path>""";)"
         R"(-241,"Hardware missing;more than one attenuator matches; choose one with DEVice:SELect ""<path>""";)"
         R"(0,"No error")"}},
        {}, {}},
    ScriptCase{"QueriesOfAChoiceThatFindsNothing", {"sim://absent", {}, {}}, {
        {"ATT?;DEV:SEL?;SYST:ERR?",
         R"(9.91E37;"";-241,"Hardware missing;No attached attenuator has the path sim://absent.")"},
        {"SYST:ERR?", R"(-241,"Hardware missing;No attached attenuator has the path sim://absent.")"},
        {"SYST:ERR?", R"(0,"No error")"}},
        {}, {}},
    // A failed choice leaves nothing chosen: neither the rest of its line nor later lines reach
    // the device chosen before.
    ScriptCase{"AFailedSelectLeavesNothingChosen", kFirstByPath, {
        {"ATT 1", kNoResponse},
        {"DEV:SEL \"typo\";ATT 3;ATT?;DEV:SEL?;*IDN?",
         "9.91E37;\"\";Dravix,Step attenuator,0,1.2.3"},
        {"ATT 4;SYST:ERR?;SYST:ERR?",
         R"(-241,"Hardware missing;No attached attenuator has the path typo.";)"
         R"(-241,"Hardware missing;no attenuator chosen since DEVice:SELect failed; choose one )"
         R"(with DEVice:SELect ""<path>""")"},
        {"*CLS;DEV:SEL:SER \"SIM0002\";ATT 5;ATT?;SYST:ERR?", "5;0,\"No error\""}},
        {"03 00 01"}, {"03 00 05"}},
    ScriptCase{"AFailedSerialSelectLeavesNothingChosen", kFirstByPath, {
        {"DEV:SEL:SER \"nope\";SWIT ON;STEP:COUN 2;DEV:SEL:SER?", "\"\""},
        {"SYST:ERR?", R"(-241,"Hardware missing;No attached attenuator has the serial number nope.")"}},
        {}, {}},
    ScriptCase{"SelectByPathFoldsCaseOnly", {}, {
        {"DEV:SEL \"SIM://ATTENUATOR-2\";ATT 7;DEV:SEL?", "\"sim://attenuator-2\""},
        {"DEV:SEL \"sim://attenuator-2 \";SYST:ERR?",
         "-241,\"Hardware missing;No attached attenuator has the path sim://attenuator-2 .\""}},
        {}, {"03 00 07"}},
    ScriptCase{"SelectBySerial", kFirstByPath, {
        {"DEV:SEL:SER \"SIM0002\";SWIT ON;DEV:SEL:SER?", "\"SIM0002\""},
        {"DEV:SEL:SER \"sim0002\";SYST:ERR?",
         "-241,\"Hardware missing;No attached attenuator has the serial number sim0002.\""}},
        {}, {"02 01"}},
    ScriptCase{"StepsAndSwitching", {{}, {}, 0U}, {
        {"STEP:COUN?;SWIT?", "9.91E37;9.91E37"},
        {"STEP:COUN 3;SWIT OFF;SWIT 1", kNoResponse},
        {"STEP:COUN?;SWIT?", "3;1"}},
        {"01 00 00 00 FF FF FF FF FF", "02 00", "02 01"}, {}},
    ScriptCase{"CommonCommands", kFirstByPath, {
        {"BOGUS;*OPC?", kNoResponse},
        {"*CLS;SYST:ERR?", "0,\"No error\""},
        {"*RST;*OPC?", "1"}}, {}, {}},
    // Several chosen: each level command writes all of them, a query answers their common
    // value, and DEVice:SELect? lists them in the order named.
    ScriptCase{"SelectSeveral", kFirstByPath, {
        {"DEV:SEL \"sim://attenuator-2\", 'SIM://ATTENUATOR-1';DEV:SEL?;DEV:SEL:SER?;ATT?",
         "\"sim://attenuator-2\",\"sim://attenuator-1\";\"SIM0002\",\"SIM0001\";9.91E37"},
        {"ATT 7;ATT?;STEP:COUN 2;STEP:COUN?;SWIT ON;SWIT?;SYST:ERR?", "7;2;1;0,\"No error\""},
        {"*IDN?", "Dravix,Simulated step attenuator,SIM0002,1.2.3"}},
        {"03 00 07", "01 00 00 FF FF FF FF FF FF", "02 01"},
        {"03 00 07", "01 00 00 FF FF FF FF FF FF", "02 01"}},
    ScriptCase{"SeveralThatDisagreeAnswerNotANumber", kFirstByPath, {
        {"ATT 4;DEV:SEL:SER \"SIM0002\";ATT 3;SWIT OFF", kNoResponse},
        {"DEV:SEL:SER \"SIM0001\",\"SIM0002\";ATT?;SWIT?", "9.91E37;9.91E37"},
        {"ATT 3;ATT?;SWIT?;SYST:ERR?", "3;9.91E37;0,\"No error\""}},
        {"03 00 04", "03 00 03"}, {"03 00 03", "02 00", "03 00 03"}},
    // A device named twice is refused before anything is looked up, and nothing is chosen.
    ScriptCase{"TheSameDeviceTwiceIsRefused", kFirstByPath, {
        {"DEV:SEL \"sim://attenuator-1\",\"sim://attenuator-2\",\"SIM://Attenuator-1\";ATT 2;"
         "DEV:SEL?",
         "\"\""},
        {"SYST:ERR?", R"(-224,"Illegal parameter value;sim://attenuator-1 is named twice; each )"
                      R"(attenuator is chosen once")"},
        {"*CLS;DEV:SEL:SER \"SIM0002\",\"SIM0002\";SYST:ERR?",
         R"(-224,"Illegal parameter value;SIM0002 is named twice; each attenuator is chosen once")"},
        {"DEV:SEL \"sim://absent\",\"sim://absent\";SYST:ERR?",
         R"(-224,"Illegal parameter value;sim://absent is named twice; each attenuator is chosen )"
         R"(once")"}},
        {}, {}},
    ScriptCase{"OneOfSeveralNotFoundChoosesNone", kFirstByPath, {
        {"DEV:SEL \"sim://attenuator-2\",\"sim://absent\";ATT 2;DEV:SEL?;SYST:ERR?",
         R"("";-241,"Hardware missing;No attached attenuator has the path sim://absent.")"}},
        {}, {}},
    ScriptCase{"DeviceList", {}, {
        {"DEV:LIST?", "0,\"sim://attenuator-1\",\"SIM0001\",\"Simulated step attenuator\","
                      "1,\"sim://attenuator-2\",\"SIM0002\",\"Simulated step attenuator\""}},
        {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The server runs a line's commands a few at a time, so that other connections get their turns
// in between; the response comes out as the commands run, and the line ends where it would.
TEST_F(SessionTest, RunsALineABoundedNumberOfCommandsAtATime) {
    scpi::Session session(m_pool, kFirstByPath, kVersion);
    std::string response;
    // `TakeLine` only hands the line over; its five commands run in the `RunCommands` calls below.
    session.TakeLine("ATT 1;ATT?;ATT 2;ATT?;ATT 3");
    // Runs `ATT 1` and `ATT?`. Both count towards the limit of two, though only the query adds to
    // the response.
    EXPECT_EQ(session.RunCommands(2, response), 2U);
    EXPECT_EQ(response, "1");
    // Three commands are left, which is also why the response has no line feed yet.
    EXPECT_TRUE(session.LineUnfinished());
    // The same string is passed again and appended to; the separator goes in between answers even
    // when they come from different calls.
    EXPECT_EQ(session.RunCommands(2, response), 2U);
    EXPECT_EQ(response, "1;2");
    // The limit is 16 but one command is left, so 1 is returned. `ATT 3` answers nothing, yet it
    // ends the line, and that adds the line feed to the answers gathered before.
    EXPECT_EQ(session.RunCommands(16, response), 1U);
    EXPECT_EQ(response, "1;2\n");
    EXPECT_FALSE(session.LineUnfinished());
    // Splitting the line neither repeats, drops nor reorders a write.
    EXPECT_EQ(Delivered(m_first), (std::vector<std::string>{"03 00 01", "03 00 02", "03 00 03"}));

    // `RunCommands` appends, so the old answers must go before the next line is checked.
    response.clear();
    // A blank line holds no command: it counts as zero and is finished at once.
    session.TakeLine(" \t");
    EXPECT_EQ(session.RunCommands(16, response), 0U);
    EXPECT_FALSE(session.LineUnfinished());
    session.TakeLine("ATT 4");
    EXPECT_EQ(session.RunCommands(16, response), 1U);
    EXPECT_EQ(response, "");  // a line that asks nothing answers nothing
}

// Enumerating the attached devices is the costly part of a command; a session does it only
// when the answer may have changed.
TEST_F(SessionTest, ABoundSessionDoesNotEnumerateForItsCommands) {
    scpi::Session session(m_pool, kFirstByPath, kVersion);
    // The first command finds the device, so the count below is taken after that lookup.
    session.HandleLine("ATT 5");
    const std::uint32_t enumerations = hidsim::Calls().numHidDevices;
    // Repeated so that a lookup made by even one of these commands would move the count.
    for (int i = 0; i < 100; ++i) {
        session.HandleLine("ATT 5;ATT?;*IDN?;DEV:SEL?;STEP:COUN?;SWIT ON");
    }
    // Equal counts mean that neither writes, queries nor `*IDN?` enumerated once the session was
    // bound.
    EXPECT_EQ(hidsim::Calls().numHidDevices, enumerations);
    // Choosing the device again keeps its handle.
    session.HandleLine("DEV:SEL \"SIM://ATTENUATOR-1\";ATT 6");
    // One open in all: choosing the same path in other letter case did not close and reopen the
    // device.
    EXPECT_EQ(hidsim::State(m_first)->opens, 1U);
    EXPECT_EQ(hidsim::LiveHandles(), 1U);
}

// A starting choice that finds no single device among the two attached.
struct MissCase {
    const char* name;
    DeviceChoice choice;
    std::vector<std::string> thirdReports;  // once a third attenuator has arrived
};

void PrintTo(const MissCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs each miss on its own bench and pool, as the pool may remember what was not found.
class SessionMissTest : public SessionTest, public ::testing::WithParamInterface<MissCase> {};

TEST_P(SessionMissTest, AChoiceThatFoundNothingIsLookedUpAgainAfterADeviceEventOnly) {
    // Tells the pool that arrivals will be announced, which lets it keep a miss until an event
    // comes. Without this call each command would enumerate, and the equality below would fail.
    m_pool.FollowArrivals();
    scpi::Session session(m_pool, GetParam().choice, kVersion);
    // The first miss is looked up for real; the count is taken after it.
    session.HandleLine("ATT 5;ATT?");
    const std::uint32_t enumerations = hidsim::Calls().numHidDevices;
    for (int i = 0; i < 100; ++i) {
        session.HandleLine("ATT 5;ATT?;*IDN?;DEV:SEL?");
    }
    EXPECT_EQ(hidsim::Calls().numHidDevices, enumerations);

    const hidsim::DeviceId third = hidsim::AttachAttenuator();
    // Attaching on the bench does not reach the pool by itself; this call is the event that makes
    // the earlier miss worth another look.
    m_pool.OnDeviceArrived(MultiByteToWide(hidsim::State(third)->properties.path.c_str()));
    session.HandleLine("ATT 5");
    // A new lookup is expected in both cases, even where it again finds no single device.
    EXPECT_GT(hidsim::Calls().numHidDevices, enumerations);
    // The 101 earlier `ATT 5` commands failed and were not kept for later, so a device that is now
    // found receives exactly one report, from the last command.
    EXPECT_EQ(Delivered(third), GetParam().thirdReports);
}

// With no choice, a third attenuator leaves the match as ambiguous as before, so nothing is
// written. With the path of the third, its arrival turns the miss into a hit.
INSTANTIATE_TEST_SUITE_P(
    Misses, SessionMissTest,
    ::testing::Values(MissCase{"SeveralAndNoChoice", {}, {}},
                      MissCase{"PathNotYetAttached", {"sim://attenuator-3", {}, {}}, {"03 00 05"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without arrival events nothing would say that a device came: every command looks.
TEST_F(SessionTest, WithoutArrivalEventsEveryCommandLooksForTheChosenDevice) {
    // `FollowArrivals` is deliberately not called here, and the path is that of a device not
    // attached yet.
    scpi::Session session(m_pool, {"sim://attenuator-3", {}, {}}, kVersion);
    session.HandleLine("ATT 5");
    const hidsim::DeviceId third = hidsim::AttachAttenuator();
    // The pool was told of no arrival, so only a lookup by this command itself can find the
    // device.
    session.HandleLine("ATT 6");
    // The level 5 sent before the device came is lost, not delivered late.
    EXPECT_EQ(Delivered(third), std::vector<std::string>{"03 00 06"});
}

// The queue holds 16 entries. When one more error comes, the last place turns into -350 and the
// older 15 stay as they were.
TEST_F(SessionTest, OverflowingTheErrorQueueKeepsTheOldestAndSaysSo) {
    scpi::Session session(m_pool, kFirstByPath, kVersion);
    // More errors than the queue takes: 15 are kept, the 16th place becomes the overflow entry and
    // the rest are dropped.
    for (int i = 0; i < 40; ++i) {
        session.HandleLine("ATT 99");
    }
    // An error of another kind, so that it would show among the answers if a late one replaced an
    // older one.
    session.HandleLine("BOGUS");
    std::vector<std::string> errors;
    // 18 reads: 15 range errors, the overflow, then two from the empty queue, which keeps
    // answering 0.
    for (int i = 0; i < 18; ++i) {
        errors.push_back(Respond(session, "SYST:ERR?"));
    }
    const std::vector<std::string> expected = [] {
        std::vector<std::string> e(15, "-222,\"Data out of range\"");
        e.push_back("-350,\"Queue overflow\"");
        e.push_back("0,\"No error\"");
        e.push_back("0,\"No error\"");
        return e;
    }();
    EXPECT_EQ(errors, expected);
}

TEST_F(SessionTest, AFailedWriteIsAnErrorAndTheNextCommandOpensTheDeviceAfresh) {
    scpi::Session session(m_pool, kFirstByPath, kVersion);
    // Opens the device and makes its level known, so that the failure below has both a handle and
    // a level to lose.
    session.HandleLine("ATT 4");
    hidsim::Faults faults;
    faults.failWrite = true;
    hidsim::SetFaults(m_first, faults);
    session.HandleLine("ATT 5");
    EXPECT_EQ(Respond(session, "SYST:ERR?"),
              "-240,\"Hardware error;writing to sim://attenuator-1 failed\"");
    EXPECT_EQ(Respond(session, "ATT?"), "9.91E37");  // the device's level is unknown now
    // The failed write also closed the handle; the query after it did not open a new one.
    EXPECT_EQ(hidsim::LiveHandles(), 0U);

    // A default `Faults` clears the injected failure.
    hidsim::SetFaults(m_first, {});
    session.HandleLine("ATT 6");
    EXPECT_EQ(Respond(session, "ATT?;SYST:ERR?"), "6;0,\"No error\"");
    // One open for `ATT 4` and one for `ATT 6`; the failed `ATT 5` used the first handle.
    EXPECT_EQ(hidsim::State(m_first)->opens, 2U);
    // Level 5 is missing because its report was not delivered, and it is not retried later.
    EXPECT_EQ(Delivered(m_first), (std::vector<std::string>{"03 00 04", "03 00 06"}));
}

// Of several chosen, the ones that can be written are, and one error names those that failed
// and those written.
TEST_F(SessionTest, AFailureOnOneOfSeveralNamesItAndTheOthersAreWritten) {
    const hidsim::DeviceId third = hidsim::AttachAttenuator();
    scpi::Session session(m_pool, kFirstByPath, kVersion);
    session.HandleLine(
        "DEV:SEL \"sim://attenuator-1\",\"sim://attenuator-2\",\"sim://attenuator-3\";ATT 5");
    hidsim::Faults faults;
    faults.failWrite = true;
    hidsim::SetFaults(m_second, faults);
    // The failure in the middle does not stop the write to the third. `ATT?` then has no common
    // value to give, since the level of the second is unknown.
    EXPECT_EQ(Respond(session, "ATT 6;SYST:ERR?;ATT?"),
              "-240,\"Hardware error;writing to sim://attenuator-2 failed; written to "
              "sim://attenuator-1, sim://attenuator-3\";9.91E37");
    hidsim::SetFaults(m_second, {});
    // Now the first is missing instead, while the second can be written again.
    Unplug(m_first);
    // Two errors are queued: one by `ATT 7`, which names the devices written, and one by `ATT?`,
    // which wrote nothing and so names none. The last `SYST:ERR?` finds the queue empty.
    EXPECT_EQ(Respond(session, "ATT 7;SYST:ERR?;ATT?;SYST:ERR?;SYST:ERR?"),
              "-241,\"Hardware missing;No attached attenuator has the path sim://attenuator-1; "
              "written to sim://attenuator-2, sim://attenuator-3\";9.91E37;"
              "-241,\"Hardware missing;No attached attenuator has the path "
              "sim://attenuator-1.\";0,\"No error\"");
    // Taken together, each attenuator lacks just the level it could not take: the first 7, the
    // second 6, the third none.
    EXPECT_EQ(Delivered(m_first), (std::vector<std::string>{"03 00 05", "03 00 06"}));
    EXPECT_EQ(Delivered(m_second), (std::vector<std::string>{"03 00 05", "03 00 07"}));
    EXPECT_EQ(Delivered(third), (std::vector<std::string>{"03 00 05", "03 00 06", "03 00 07"}));
}

TEST_F(SessionTest, AFailedOpenIsAnError) {
    hidsim::Faults faults;
    faults.failOpen = true;
    hidsim::SetFaults(m_first, faults);
    scpi::Session session(m_pool, kFirstByPath, kVersion);
    session.HandleLine("ATT 5");
    // `rfind` with position 0 tests for a prefix; the rest of the message is left open here.
    EXPECT_EQ(Respond(session, "SYST:ERR?").rfind("-240,\"Hardware error;", 0), 0U);
    EXPECT_EQ(hidsim::State(m_first)->reportCount, 0U);
}

// A node that exists and does not open is said to be perhaps the service's device policy: a
// service started before the kernel's hid module came cannot open what is plugged in later.
// Paths that are no device node (the bench's own, a missing node, a plain file) say nothing of
// it.
struct FailedOpenCase {
    const char* path;
    // Holds where device nodes exist; the test combines it with `kDeviceNodes`, so the same table
    // serves every platform.
    bool policyNoted;
};

#ifdef _WIN32
constexpr bool kDeviceNodes = false;  // no device nodes, and no device policy of a service manager
#else
constexpr bool kDeviceNodes = true;
#endif

class FailedOpenTest : public SessionTest, public ::testing::WithParamInterface<FailedOpenCase> {};

TEST_P(FailedOpenTest, SaysWhetherTheDevicePolicyMayBeTheCause) {
    // Attached to the bench under a path of the host's file system, since the note depends on what
    // that path is there.
    const hidsim::DeviceId device = hidsim::Attach(GetParam().path);
    hidsim::Faults faults;
    faults.failOpen = true;
    hidsim::SetFaults(device, faults);
    // Declared before the session, so that it outlives whatever the session reports to the
    // listener.
    std::vector<std::string> noted;
    // The listener receives the detail of a write's result, which is where the remark on the
    // device policy is looked for.
    m_pool.SetWriteListener(
        [&noted](const scpi::WriteNote& note) { noted.push_back(note.result.detail); });
    scpi::Session session(m_pool, {GetParam().path, {}, {}}, kVersion);
    session.HandleLine("ATT 5");
    const std::string error = Respond(session, "SYST:ERR?");
    EXPECT_EQ(error.rfind("-240,\"Hardware error;", 0), 0U) << error;
    // A device that could not be opened still gives one note for the command. This must be an
    // ASSERT, since `noted[0]` is read below.
    ASSERT_EQ(noted.size(), 1U);
    const std::string expected = "Failed to connect to " + std::string(GetParam().path) + ".";
    EXPECT_EQ(noted[0].rfind(expected, 0), 0U) << noted[0];
    // Compares two truths, so an unexpected remark fails as well as a missing one. For /dev/null
    // it must be there, except on Windows, where `kDeviceNodes` is false.
    EXPECT_EQ(noted[0].find("device policy (DeviceAllow=)") != std::string::npos,
              GetParam().policyNoted && kDeviceNodes)
        << noted[0];
    EXPECT_EQ(hidsim::State(device)->reportCount, 0U);
}

// /dev/null is a device node present without any hardware. /etc/passwd exists too but is a plain
// file, so existence alone must not bring the remark.
INSTANTIATE_TEST_SUITE_P(Nodes, FailedOpenTest,
                         ::testing::Values(FailedOpenCase{"/dev/null", true},
                                           FailedOpenCase{"sim://attenuator-9", false},
                                           FailedOpenCase{"/dev/hidraw-none-such", false},
                                           FailedOpenCase{"/etc/passwd", false}));

TEST_F(SessionTest, UnpluggingClosesTheDeviceAndForgetsWhatWasWritten) {
    scpi::Session session(m_pool, kFirstByPath, kVersion);
    session.HandleLine("ATT 5");
    // Makes sure that a handle is open, without which the zero after unplugging would prove
    // nothing.
    ASSERT_EQ(hidsim::LiveHandles(), 1U);

    Unplug(m_first);
    // Closed by the removal event itself, before the session runs another command.
    EXPECT_EQ(hidsim::LiveHandles(), 0U);
    EXPECT_EQ(Respond(session, "ATT?;SYST:ERR?"),
              "9.91E37;-241,\"Hardware missing;No attached attenuator has the path "
              "sim://attenuator-1.\"");

    // The pool is not told; as it does not follow arrivals, the next command looks for the device
    // itself.
    hidsim::Reattach(m_first);
    // The 5 written before unplugging no longer counts. The device is found again, so this query
    // queues no error, as the empty queue below confirms.
    EXPECT_EQ(Respond(session, "ATT?"), "9.91E37");
    session.HandleLine("ATT 9");
    EXPECT_EQ(Respond(session, "ATT?;SYST:ERR?"), "9;0,\"No error\"");
}

TEST_F(SessionTest, SessionsShareAnOpenDeviceWhichClosesWhenTheLastLetsGo) {
    // Held by pointer so that each session can be ended at a chosen point.
    auto a = std::make_unique<scpi::Session>(m_pool, kFirstByPath, kVersion);
    auto b = std::make_unique<scpi::Session>(m_pool, kFirstByPath, kVersion);
    a->HandleLine("ATT 12");
    // The level written by `a` is known to `b`, so it is kept with the shared device and not in
    // the session.
    EXPECT_EQ(Respond(*b, "ATT?"), "12");
    b->HandleLine("ATT 13");
    EXPECT_EQ(Respond(*a, "ATT?"), "13");
    // Two sessions wrote, but through one handle.
    EXPECT_EQ(hidsim::State(m_first)->opens, 1U);

    // `b` lets go first, which leaves `a` as the last session to have the device chosen.
    b->HandleLine("DEV:SEL \"sim://attenuator-2\"");
    a.reset();
    EXPECT_EQ(hidsim::LiveHandles(), 0U);  // b chose another device and has written nothing yet
    b.reset();
    EXPECT_EQ(m_pool.OpenCount(), 0U);

    // What was written is remembered while the device stays plugged in.
    scpi::Session c(m_pool, kFirstByPath, kVersion);
    // Both earlier sessions and the handle are gone, yet the last level, written by `b`, is still
    // answered.
    EXPECT_EQ(Respond(c, "ATT?"), "13");
}

TEST_F(SessionTest, DeviceTextCannotBreakTheResponse) {
    // Removes the two attenuators of `SetUp`, so that the odd one is the only match for a session
    // without a choice.
    hidsim::Reset();
    hidsim::DeviceProperties properties;
    // The texts carry the characters that delimit responses: quote, line feed, comma and
    // semicolon.
    properties.path = "sim://a\"b\nc";
    properties.serial = "S,1;2";
    properties.product = "Box, \"RF\"";
    hidsim::Attach(properties);
    scpi::Session session(m_pool, {}, kVersion);
    // Inside quoted strings a quote is doubled and the line feed becomes a question mark, while
    // commas and semicolons may stay.
    EXPECT_EQ(Respond(session, "DEV:LIST?"), "0,\"sim://a\"\"b?c\",\"S,1;2\",\"Box, \"\"RF\"\"\"");
    // The fields of `*IDN?` are not quoted, so commas, semicolons and quotes each become a space.
    // `Box, "RF"` gives three spaces before RF, from the comma, the original space and the quote,
    // and one after it.
    EXPECT_EQ(Respond(session, "*IDN?"), "Dravix,Box   RF ,S 1 2,1.2.3");
}

}  // namespace
