// A session's status reporting on the simulated bench, against IEEE 488.2's and SCPI's
// definitions: the event bit each error class sets, the enables that carry events into the status
// byte, read-and-clear, *CLS, STATus:PRESet, the OPERation register around a run, *OPC, *WAI,
// *TRG and a device clear. The session runs under a loop of the test's own, as under the server,
// so that sequences run and writes complete through posted tasks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hidlib/sim/bench.h"
#include "instrument/session.h"

// Named, so that its helpers stay this file's own where a unity build compiles it together
// with the program's other files.
namespace status_test {
namespace {

constexpr const char* kVersion = "1.2.3";
constexpr const char* kNoResponse = "<none>";
const DeviceChoice kFirstByPath{"sim://attenuator-1", {}, {}};

// The tasks posted from the writers' and the engine's threads, run on the test's thread.
class TaskLoop {
public:
    void Post(std::function<void()> task) {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
        m_ready.notify_one();
    }

    void RunOne(std::chrono::milliseconds wait) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, wait, [this] { return !m_tasks.empty(); })) {
            return;
        }
        std::function<void()> task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        task();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        hidsim::Reset();
        m_device = hidsim::AttachAttenuator();
        m_pool.SetCompletionPost(
            [this](std::function<void()> task) { m_loop.Post(std::move(task)); });
        m_session = std::make_unique<scpi::Session>(m_pool, kFirstByPath, kVersion);
    }

    void TearDown() override {
        m_session.reset();
        // The stopped run's last posts find no loop.
        m_pool.SetCompletionPost({});
        hidsim::Reset();
    }

    /// Runs the loop until `done` holds. A hang guard fails the test rather than the suite
    /// hanging; it measures nothing.
    void RunUntil(const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                FAIL() << "the session did not get there";
            }
            m_loop.RunOne(std::chrono::milliseconds(100));
        }
    }

    /// Takes the line and runs it to its end as the server would: the response without its LF.
    std::string Ask(const std::string& line) {
        m_session->TakeLine(line);
        std::string response;
        m_session->RunCommands(16, response);
        while (m_session->LineUnfinished()) {
            RunUntil([&] { return !m_session->Waiting(); });
            m_session->RunCommands(16, response);
        }
        if (response.empty()) {
            return kNoResponse;
        }
        response.pop_back();
        return response;
    }

    void AwaitRunEnd() {
        RunUntil([&] { return !m_session->SequenceRunning(); });
    }

    std::vector<int> Levels() const {
        std::vector<int> levels;
        for (const hidsim::Report& report : hidsim::Reports(m_device)) {
            if (report.delivered() && report.bytes[0] == 3) {
                levels.push_back(report.bytes[2]);
            }
        }
        return levels;
    }

    TaskLoop m_loop;
    scpi::DevicePool m_pool;
    hidsim::DeviceId m_device = hidsim::kNoDevice;
    std::unique_ptr<scpi::Session> m_session;
};

// Each class of error sets its own bit of the standard event status register as it is queued,
// whichever way it arrives: from the parser, a command's execution, the transport.
struct ErrorClassCase {
    const char* name;
    std::function<void(scpi::Session&)> cause;
    int eventBit;
    const char* queued;  // the start of SYSTem:ERRor?'s answer
};

void PrintTo(const ErrorClassCase& c, std::ostream* os) {
    *os << c.name;
}

class ErrorClassTest : public StatusTest, public ::testing::WithParamInterface<ErrorClassCase> {};

TEST_P(ErrorClassTest, SetsItsEventBitAndTheQueueBit) {
    EXPECT_EQ(Ask("*ESR?;*STB?"), "128;16");  // a fresh instrument; the first answer waits
    GetParam().cause(*m_session);
    EXPECT_EQ(Ask("*STB?"), "4");
    EXPECT_EQ(Ask("*ESR?;*ESR?"), std::to_string(GetParam().eventBit) + ";0");
    const std::string error = Ask("SYST:ERR?");
    EXPECT_EQ(error.rfind(GetParam().queued, 0), 0U) << error;
    EXPECT_EQ(Ask("*STB?;*ESR?"), "0;0");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Classes, ErrorClassTest, ::testing::Values(
    ErrorClassCase{"Command", [](scpi::Session& s) { s.HandleLine("*CLS;BOGUS;*CLS"); }, 32,
                   "-113,"},
    ErrorClassCase{"Execution", [](scpi::Session& s) { s.HandleLine("ATT 31"); }, 16, "-222,"},
    ErrorClassCase{"ExecutionOfADevice", [](scpi::Session& s) {
                       s.HandleLine("DEV:SEL \"sim://absent\""); }, 16, "-241,"},
    ErrorClassCase{"DeviceDependent", [](scpi::Session& s) { s.ReportDiscardedLine(4096); }, 8,
                   "-363,"},
    ErrorClassCase{"QueryUnterminated", [](scpi::Session& s) { s.ReportUnterminatedRead(); }, 4,
                   "-420,\"Query UNTERMINATED"},
    ErrorClassCase{"QueryInterrupted", [](scpi::Session& s) { s.ReportInterruptedQuery(); }, 4,
                   "-410,\"Query INTERRUPTED"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The queue's overflow is a device-dependent event of its own, beside the lost error's class.
TEST_F(StatusTest, AnOverflowingQueueSetsTheDeviceDependentBit) {
    Ask("*ESR?");
    for (std::size_t i = 0; i < scpi::ErrorQueue::kDefaultCapacity; ++i) {
        Ask("ATT 31");
    }
    EXPECT_EQ(Ask("*ESR?"), "16");
    Ask("ATT 31");
    EXPECT_EQ(Ask("*ESR?;SYST:ERR:COUN?"), "24;16");
}

// The enables carry events into the status byte's summaries (ESB from *ESE, MSS from *SRE), and
// only those enabled; MSS is never its own cause. MAV is the transport's.
struct MaskCase {
    const char* name;
    const char* enables;
    const char* cause;  // a line after the enables; empty for none
    bool messageAvailable;
    int statusByte;
};

class MaskTest : public StatusTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(MaskTest, TheEnabledEventsSumUpInTheStatusByte) {
    Ask(GetParam().enables);
    if (*GetParam().cause != '\0') {
        Ask(GetParam().cause);
    }
    EXPECT_EQ(m_session->StatusByte(GetParam().messageAvailable), GetParam().statusByte);
    if (!GetParam().messageAvailable) {
        EXPECT_EQ(Ask("*STB?"), std::to_string(GetParam().statusByte));
    }
}

// clang-format off
const MaskCase kMasks[] = {
    {"PowerOnNotEnabled", "*ESE 127;*SRE 191", "", false, 0},
    {"PowerOnEnabled", "*ESE 128", "", false, 32},
    {"PowerOnRequestsService", "*ESE 128;*SRE 32", "", false, 32 | 64},
    {"ErrorQueueOnly", "*ESR?", "BOGUS", false, 4},
    {"CommandErrorEnabled", "*ESR?;*ESE 32", "BOGUS", false, 4 | 32},
    {"CommandErrorMaskedOut", "*ESR?;*ESE 16;*SRE 36", "BOGUS", false, 4 | 64},
    {"ExecutionErrorRequestsService", "*ESR?;*ESE 16;*SRE 32", "ATT 31", false, 4 | 32 | 64},
    {"OperationComplete", "*ESR?;*ESE 1;*SRE 32", "*OPC", false, 32 | 64},
    {"ServiceRequestEnableIgnoresItsOwnBit", "*ESR?;*SRE 64", "BOGUS", false, 4},
    {"MessageAvailable", "*ESR?", "", true, 16},
    {"MessageAvailableRequestsService", "*ESR?;*SRE 16", "", true, 16 | 64},
    {"MessageAvailableNotYet", "*ESR?;*SRE 16", "", false, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Masks, MaskTest, ::testing::ValuesIn(kMasks),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines and their answers, in order, on one session.
struct ScriptCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> exchanges;
};

void PrintTo(const ScriptCase& c, std::ostream* os) {
    *os << c.name;
}

class StatusScriptTest : public StatusTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(StatusScriptTest, Answers) {
    for (const auto& [line, response] : GetParam().exchanges) {
        EXPECT_EQ(Ask(line), response) << line;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Scripts, StatusScriptTest, ::testing::Values(
    ScriptCase{"EnablesReadBackAndRefuseOutOfRange", {
        {"*ESE 255;*SRE 255;STAT:OPER:ENAB 32767;:STAT:QUES:ENAB 1", kNoResponse},
        {"*ESE?;*SRE?;STAT:OPER:ENAB?;:STAT:QUES:ENAB?", "255;191;32767;1"},
        {"*ESE 256;*SRE -1;STAT:OPER:ENAB 32768;:STAT:QUES:ENAB -1", kNoResponse},
        {"*ESE?;*SRE?;STAT:OPER:ENAB?;:STAT:QUES:ENAB?", "255;191;32767;1"},
        {"SYST:ERR:COUN?", "4"},
        {"SYST:ERR?", "-222,\"Data out of range\""}}},
    // *CLS empties the queue and the event registers; the enables stay.
    ScriptCase{"ClearStatusKeepsTheEnables", {
        {"*ESE 60;*SRE 48;STAT:OPER:ENAB 8;:STAT:QUES:ENAB 512;:ATT 99", kNoResponse},
        {"*CLS;*ESR?;SYST:ERR:COUN?;*STB?", "0;0;80"},  // MAV, enabled
        {"*ESE?;*SRE?;STAT:OPER:ENAB?;:STAT:QUES:ENAB?", "60;48;8;512"}}},
    // STATus:PRESet zeroes SCPI's enables and nothing of 488.2's, nor the events.
    // The transition filters start as STATus:PRESet leaves them, and it returns them there.
    ScriptCase{"PresetRestoresTheTransitionFilters", {
        {"STAT:OPER:PTR?;NTR?;:STAT:QUES:PTR?;NTR?", "32767;0;32767;0"},
        {"STAT:OPER:PTR 0;NTR 8;:STAT:QUES:PTR 5;NTR 6", kNoResponse},
        {"STAT:OPER:PTR?;NTR?;:STAT:QUES:PTR?;NTR?", "0;8;5;6"},
        {"STAT:PRES;:STAT:OPER:PTR?;NTR?;:STAT:QUES:PTR?;NTR?", "32767;0;32767;0"},
        {"SYST:ERR?", "0,\"No error\""}}},
    ScriptCase{"PresetZeroesOnlyTheScpiEnables", {
        {"*ESE 4;*SRE 4;STAT:OPER:ENAB 8;:STAT:QUES:ENAB 16;:STAT:PRES", kNoResponse},
        {"STAT:OPER:ENAB?;:STAT:QUES:ENAB?;*ESE?;*SRE?;*ESR?", "0;0;4;4;128"}}},
    // *RST is no status clear: the registers, their enables and the queue stay.
    ScriptCase{"ResetKeepsTheStatus", {
        {"*ESE 4;BOGUS", kNoResponse},
        {"*RST;*ESE?;*ESR?;SYST:ERR:COUN?", "4;160;1"}}},
    ScriptCase{"ErrorAllAndCount", {
        {"SYST:ERR:ALL?;COUN?", "0,\"No error\";0"},
        {"ATT 99;SWIT MAYBE", kNoResponse},
        {"SYST:ERR:COUN?", "2"},
        {"SYST:ERR:ALL?;COUN?",
         "-222,\"Data out of range\",-224,\"Illegal parameter value\";0"},
        {"SYST:ERR:ALL?", "0,\"No error\""}}},
    ScriptCase{"OperationCompleteAtOnceWithoutARun", {
        {"*ESR?;ATT 4;*OPC;*ESR?;*ESR?", "128;1;0"}}},
    ScriptCase{"Version", {{"SYST:VERS?", "1999.0"}}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// *TST? tests what a write-only attenuator allows: that the chosen one is on the bus now, found by
// a fresh enumeration, without writing to it.
struct SelfTestCase {
    const char* name;
    DeviceChoice choice;
    bool unplugUnannounced;  // after a first write, with no removal event
    const char* answer;
};

class SelfTest : public StatusTest, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(SelfTest, AnswersWhetherTheChosenAttenuatorIsThere) {
    m_session = std::make_unique<scpi::Session>(m_pool, GetParam().choice, kVersion);
    Ask("*CLS;ATT 7");
    const std::size_t reports = hidsim::Reports(m_device).size();
    if (GetParam().unplugUnannounced) {
        hidsim::Detach(m_device);
    }
    EXPECT_EQ(Ask("*TST?;*ESR?"), GetParam().answer);
    EXPECT_EQ(hidsim::Reports(m_device).size(), reports);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, SelfTest, ::testing::Values(
    SelfTestCase{"Attached", kFirstByPath, false, "0;0"},
    SelfTestCase{"NotFound", {"sim://absent", {}, {}}, false, "1;24"},  // -241 of ATT, -330
    SelfTestCase{"UnpluggedUnannounced", kFirstByPath, true, "1;8"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(StatusTest, AFailedSelfTestSaysWhy) {
    hidsim::Detach(m_device);
    EXPECT_EQ(Ask("*TST?;SYST:ERR?"), "1;-330,\"Self-test failed;No attenuator attached.\"");
}

// The sweeping bit's event latches when a run starts, until read; its end (a negative
// transition) latches nothing. With OPERation enabled, the event sums up in the status byte.
TEST_F(StatusTest, TheOperationEventLatchesTheStartOfARun) {
    const std::string run = "LIST:LEV 1,2,3;DWEL 20MS;:ATT:MODE LIST;:STAT:OPER:ENAB 8;:INIT";
    EXPECT_EQ(Ask(run + ";:STAT:OPER:COND?;*STB?"), "8;144");  // MAV and OPER
    EXPECT_EQ(Ask("STAT:OPER?;OPER?;OPER:COND?"), "8;0;8");
    EXPECT_EQ(m_session->StatusByte(false), 0);
    AwaitRunEnd();
    EXPECT_EQ(Ask("STAT:OPER:COND?;EVEN?"), "0;0");
    // A run that starts and ends unread leaves its event.
    EXPECT_EQ(Ask("INIT;*WAI;:STAT:OPER:COND?;*STB?;:STAT:OPER?;*STB?"), "0;144;8;16");
    EXPECT_EQ(Levels(), (std::vector<int>{1, 2, 3, 1, 2, 3}));
}

// The transition filters choose which of the sweeping bit's changes become events: the run's
// start is a positive transition, its end a negative one (SCPI-1999's status model: condition,
// transition filter, event register).
struct FilterCase {
    const char* name;
    const char* filters;
    const char* eventDuringRun;  // *STB? and STAT:OPER? once the run has started
    const char* eventAfterRun;   // the same once it has ended
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << c.name;
}

class TransitionFilterTest : public StatusTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(TransitionFilterTest, LatchesOnlyTheFilteredChanges) {
    const FilterCase& c = GetParam();
    EXPECT_EQ(Ask(std::string(c.filters) + ";ENAB 8"), kNoResponse);
    EXPECT_EQ(Ask("LIST:LEV 1,2;DWEL 20MS;:ATT:MODE LIST;:INIT;:STAT:OPER:COND?"), "8");
    EXPECT_EQ(Ask("*STB?;STAT:OPER?"), c.eventDuringRun);
    AwaitRunEnd();
    EXPECT_EQ(Ask("STAT:OPER:COND?"), "0");
    EXPECT_EQ(Ask("*STB?;STAT:OPER?"), c.eventAfterRun);
}

// *STB? answers 128, OPERation's summary, while an enabled event is unread.
INSTANTIATE_TEST_SUITE_P(
    Filters, TransitionFilterTest,
    ::testing::Values(FilterCase{"PositiveOnly", "STAT:OPER:PTR 8;NTR 0", "128;8", "0;0"},
                      FilterCase{"NegativeOnly", "STAT:OPER:PTR 0;NTR 8", "0;0", "128;8"},
                      FilterCase{"Both", "STAT:OPER:PTR 8;NTR 8", "128;8", "128;8"},
                      FilterCase{"Neither", "STAT:OPER:PTR 32759;NTR 32759", "0;0", "0;0"}),
    [](const auto& info) { return std::string(info.param.name); });

// *WAI holds the commands after it until the run has ended: a level set after it is not refused
// as one during the run would be, and reaches the device after the run's last step. *TRG starts
// the configured run as INITiate does.
class WaitTest : public StatusTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(WaitTest, HoldsTheRestUntilTheRunHasEnded) {
    EXPECT_EQ(Ask(std::string("LIST:LEV 5,6,7;DWEL 20MS;:ATT:MODE LIST;") + GetParam() +
                  ";*WAI;:ATT 20;ATT?;SYST:ERR:ALL?"),
              "20;0,\"No error\"");
    EXPECT_EQ(Levels(), (std::vector<int>{5, 6, 7, 20}));
}

INSTANTIATE_TEST_SUITE_P(Starts, WaitTest, ::testing::Values(":INIT", "*TRG"),
                         [](const auto& info) { return info.index == 0 ? "Initiate" : "Trigger"; });

// *OPC during a run sets the operation-complete bit at the run's end, not before; *CLS and *RST
// leave nothing pending.
struct OpcCase {
    const char* name;
    const char* between;  // a line sent while the run goes on
    const char* atEnd;    // *ESR? once it has ended
};

class OpcTest : public StatusTest, public ::testing::WithParamInterface<OpcCase> {};

TEST_P(OpcTest, SetsOperationCompleteAtTheRunsEnd) {
    EXPECT_EQ(Ask("*ESR?;LIST:LEV 1,2,3;DWEL 30MS;:ATT:MODE LIST;:INIT;*OPC;*ESR?"), "128;0");
    if (*GetParam().between != '\0') {
        Ask(GetParam().between);
    }
    AwaitRunEnd();
    EXPECT_EQ(Ask("*ESR?"), GetParam().atEnd);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpcTest,
                         ::testing::Values(OpcCase{"Pending", "", "1"},
                                           OpcCase{"ClearedByCls", "*CLS", "0"},
                                           OpcCase{"ClearedByRst", "*RST", "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device clear drops a *OPC? waiting for the run and what follows it, unanswered, and leaves no
// *OPC pending; the run, the queue and the enables stay.
TEST_F(StatusTest, ADeviceClearReleasesAWaitingQueryAndKeepsTheStatus) {
    Ask("*ESR?;*ESE 16;ATT 99;LIST:LEV 1,2;DWEL 20MS;:SEQ:COUN INF;:ATT:MODE LIST;:INIT;*OPC");
    m_session->TakeLine("*OPC?;ATT?");
    std::string response;
    m_session->RunCommands(16, response);
    ASSERT_TRUE(m_session->Waiting());
    m_session->DeviceClear();
    EXPECT_FALSE(m_session->LineUnfinished());
    EXPECT_TRUE(m_session->SequenceRunning());
    EXPECT_EQ(m_session->StatusByte(false), 4 | 32);  // the -222 queued, its bit enabled
    EXPECT_EQ(Ask("ABOR;*WAI;*ESE?;SYST:ERR:COUN?;*ESR?"), "16;1;16");  // no OPC bit
    EXPECT_EQ(response, "");
}

}  // namespace
}  // namespace status_test
