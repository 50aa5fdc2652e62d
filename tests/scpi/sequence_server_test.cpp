// Timed sequences over the server on the simulated bench: the sweep and list subsystems reach the
// attenuator in order and on their steps' times, *OPC? answers once the run has ended, ABORt and a
// closed connection stop it at a step boundary, and the attenuator it holds refuses level
// commands while another stays answered. Time margins are wide: what is asserted is order, and
// that the steps were not run all at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

using std::chrono::milliseconds;

class SequenceServerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        StartServer();
        m_client = Connect();
        EXPECT_EQ(Ask(*m_client, "DEV:SEL \"sim://attenuator-1\";*OPC?"), "1");
    }

    std::unique_ptr<TestClient> m_client;
};

struct RunCase {
    const char* name;
    const char* setup;
    std::vector<int> levels;
    milliseconds shortestGap;  // of any two successive steps, planned
};

class SequenceRunTest : public SequenceServerTest, public ::testing::WithParamInterface<RunCase> {};

// Each run reaches the bench whole and in order, *OPC? waits for its end, and the summary counts
// what was written. No step comes before its planned time: step k is planned at least k shortest
// gaps after the run's start, which is after the line was sent. A run that wrote all at once
// would fail this; a late step, which a busy machine makes, cannot.
TEST_P(SequenceRunTest, ReachesTheBenchInOrderAndAnswersOpcAtItsEnd) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point sent = Clock::now();
    EXPECT_EQ(Ask(*m_client, std::string(GetParam().setup) + ";:INIT;*OPC?;STAT:OPER:COND?"),
              "1;0");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), GetParam().levels);
    const milliseconds planned = GetParam().shortestGap * (GetParam().levels.size() - 1);
    EXPECT_GE(Clock::now() - sent, planned);
    const auto times = bench_probe::ReportTimes(m_first);
    for (std::size_t k = 0; k < times.size(); ++k) {
        EXPECT_GE(times[k] - sent.time_since_epoch(), GetParam().shortestGap * k) << "step " << k;
    }
    const std::string summary = Ask(*m_client, "SEQ:SUMM?;SYST:ERR?;ATT?");
    const std::string count = std::to_string(GetParam().levels.size());
    EXPECT_EQ(summary.rfind(count + ',' + count + ",0,", 0), 0U) << summary;
    EXPECT_EQ(std::count(summary.begin(), summary.end(), ','), 7 + 1)
        << summary;  // and the error's
    EXPECT_NE(summary.find(";0,\"No error\";" + std::to_string(GetParam().levels.back())),
              std::string::npos)
        << summary;
}

const RunCase kRuns[] = {
    {"Sweep", "SWE:STAR 2;STOP 10;STEP 3;DWEL 30MS;:ATT:MODE SWE", {2, 5, 8, 10}, milliseconds(30)},
    {"SweepUpAndDown",
     "SOUR:SWE:STAR 0;STOP 4;STEP 2;DWEL 0.02;UDOW ON;HOLD 20 MS;:ATT:MODE SWEEP",
     {0, 2, 4, 2, 0},
     milliseconds(20)},
    {"List", "LIST:LEV 7,3,30,0;DWEL 20000US;:ATT:MODE LIST", {7, 3, 30, 0}, milliseconds(20)},
    {"ListPerLevelDwellsRepeated",
     "LIST:LEV 1,2;DWEL 10MS,30MS;:SEQ:COUN 2;IDLE 20MS;:ATT:MODE LIST",
     {1, 2, 1, 2},
     milliseconds(10)},
};

INSTANTIATE_TEST_SUITE_P(Runs, SequenceRunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// While a run holds attenuator 1: its sweeping bit is set (also for another connection on it, not
// for one on attenuator 2), another connection's level to it is refused with why and writes
// nothing, its own connection's too, and a connection on attenuator 2 is answered and writes
// meanwhile. ABORt (or *RST) ends the run at the next step boundary: the
// level being held is the last written, and the run's summary says fewer steps than planned.
class AbortTest : public SequenceServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AbortTest, StopsABusyAttenuatorsRunAtAStepBoundary) {
    auto intruder = Connect();
    auto other = Connect();
    EXPECT_EQ(Ask(*intruder, "DEV:SEL \"sim://attenuator-1\";*OPC?"), "1");
    EXPECT_EQ(Ask(*other, "DEV:SEL \"sim://attenuator-2\";*OPC?"), "1");
    EXPECT_EQ(Ask(*m_client,
                  "LIST:LEV 1,2,3,4,5,6,7,8;DWEL 0.2;:SEQ:COUN INF;:ATT:MODE LIST;"
                  ":INIT;STAT:OPER:COND?"),
              "8");
    RunUntil([&] { return bench_probe::ReportCount(m_first) >= 1; });

    const std::string refused =
        "-221,\"Settings conflict;a sequence is running on sim://attenuator-1\"";
    EXPECT_EQ(Ask(*intruder, "ATT 20;SYST:ERR?;STAT:OPER:COND?"), refused + ";8");
    EXPECT_EQ(Ask(*m_client, "ATT 20;SYST:ERR?;INIT;SYST:ERR?"),
              refused + ";-221,\"Settings conflict;a sequence is running on this connection\"");
    EXPECT_EQ(Ask(*other, "ATT 9;*OPC?;ATT?;STAT:OPER:COND?;*IDN?"),
              "1;9;0;Dravix,Simulated step attenuator,SIM0002,1.2.3");
    EXPECT_EQ(bench_probe::LastLevel(m_second), 9);

    const std::size_t before = bench_probe::ReportCount(m_first);
    // *RST stops it as ABORt would.
    EXPECT_EQ(
        Ask(*m_client, GetParam() ? "ABOR;*OPC?;STAT:OPER:COND?" : "*RST;*OPC?;STAT:OPER:COND?"),
        "1;0");
    const std::vector<int> levels = bench_probe::DeliveredLevels(m_first);
    // At most the step whose time came while ABORt was on its way.
    EXPECT_LE(levels.size(), before + 1);
    ASSERT_FALSE(levels.empty());
    for (std::size_t i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i], static_cast<int>(i % 8) + 1);
        EXPECT_NE(levels[i], 20);
    }
    const std::string summary = Ask(*m_client, "SEQ:SUMM?");
    EXPECT_EQ(summary.rfind(std::to_string(levels.size()) + ',', 0), 0U) << summary;

    // Free again, for both connections: at once for the commands that waited for the end.
    EXPECT_EQ(
        Ask(*m_client,
            "LIST:LEV 4;DWEL 1MS;:SEQ:COUN 1;:ATT:MODE LIST;:INIT;*OPC?;:ATT 19;SYST:ERR?;ATT?"),
        "1;0,\"No error\";19");
    EXPECT_EQ(Ask(*intruder, "ATT 20;SYST:ERR?;ATT?;STAT:OPER:COND?"), "0,\"No error\";20;0");
    EXPECT_EQ(bench_probe::LastLevel(m_first), 20);
}

INSTANTIATE_TEST_SUITE_P(AbortAndReset, AbortTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Abort" : "Reset"; });

// The errors of a run that cannot start: nothing is written and nothing is held.
TEST_F(SequenceServerTest, ARunThatCannotStartSaysWhyAndWritesNothing) {
    const struct {
        const char* line;
        const char* error;
    } cases[] = {
        {"INIT",
         "-221,\"Settings conflict;ATTenuation:MODE is FIXed; choose SWEep or LIST to run "
         "a sequence\""},
        {"ATT:MODE LIST;:INIT", "-221,\"Settings conflict;LIST:LEVel is empty\""},
        {"LIST:LEV 1,2,3;DWEL 1MS,2MS;:ATT:MODE LIST;:INIT",
         "-221,\"Settings conflict;LIST:DWELl has 2 values for 3 levels; give one for all or one "
         "per level\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ask(*m_client, std::string(c.line) + ";STAT:OPER:COND?;*OPC?;:SYST:ERR?"),
                  std::string("0;1;") + c.error)
            << c.line;
    }
    EXPECT_EQ(bench_probe::ReportCount(m_first), 0U);
    EXPECT_EQ(Ask(*m_client, "SEQ:SUMM?;ATT 4;ATT?"), "9.91E37;4");
    // *RST gives the settings their first values back.
    EXPECT_EQ(Ask(*m_client,
                  "LIST:LEV 1,2;DWEL 5MS;:ATT:MODE LIST;:SEQ:COUN INF;:SWE:STAR 3;"
                  "*RST;:ATT:MODE?;:LIST:LEV?;DWEL?;:SEQ:COUN?;:SWE:STAR?;DWEL?"),
              "FIX;9.91E37;0.100000;1;0;0.100000");
}

// A connection closed mid-run stops its run at the next boundary: the attenuator receives no
// further step, and is free and closed once nothing holds it.
TEST_F(SequenceServerTest, AConnectionClosedMidRunStopsItsRun) {
    m_client->Send("LIST:LEV 1,2;DWEL 50MS;:SEQ:COUN INF;:ATT:MODE LIST;:INIT\n");
    RunUntil([&] { return bench_probe::ReportCount(m_first) >= 3; });
    m_client.reset();
    RunUntil([&] { return m_server->Stats().clients == 0; });
    const std::size_t atClose = bench_probe::ReportCount(m_first);
    // Three planned step times: a run that went on would have written by then.
    const auto until = std::chrono::steady_clock::now() + milliseconds(150);
    RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_LE(bench_probe::ReportCount(m_first), atClose + 1);
    auto next = Connect();
    EXPECT_EQ(Ask(*next, "DEV:SEL \"sim://attenuator-1\";ATT 12;SYST:ERR?;ATT?"),
              "0,\"No error\";12");
}

// The threads of this process, where the system lists them; nullopt elsewhere.
std::optional<std::size_t> ThreadCount() {
#ifdef __linux__
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        static_cast<void>(entry);
        ++count;
    }
    return count;
#else
    return std::nullopt;
#endif
}

// A connection closed while its run sleeps through a long dwell takes the run's engine thread
// with it: the thread is joined as the session ends, not left to sleep out the dwell on its own
// (under the sanitizers, nothing of the session is touched after it has gone).
TEST_F(SequenceServerTest, AConnectionClosedMidDwellEndsItsEngineThread) {
    const std::optional<std::size_t> before = ThreadCount();
    if (!before) {
        GTEST_SKIP() << "no thread list on this system";
    }
    m_client->Send("LIST:LEV 1,2;DWEL 20;:SEQ:COUN INF;:ATT:MODE LIST;:INIT\n");
    RunUntil([&] { return bench_probe::ReportCount(m_first) >= 1; });
    EXPECT_GT(ThreadCount(), before);  // the engine's thread, and the device's writer
    m_client.reset();
    RunUntil([&] { return m_server->Stats().clients == 0; });
    RunUntilQuiet();
    // A thread already joined may stay listed for a moment while the kernel ends it; one still
    // in its 20 s dwell would be listed for far longer than this wait.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ThreadCount() != before && std::chrono::steady_clock::now() < giveUp) {
        m_io.run_one_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ThreadCount(), before);
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), std::vector<int>{1});
}

// A connection whose run outlasts the idle time-out is not idle: it stays open and is answered
// at the run's end, while one that sends nothing and runs nothing is closed meanwhile.
TEST_F(ServerTest, AConnectionRunningASequenceIsNotIdle) {
    scpi::ServerOptions options;
    options.limits.idleTimeout = milliseconds(200);
    StartServer(options);
    auto running = Connect();
    auto quiet = Connect();
    running->Send(
        "DEV:SEL \"sim://attenuator-1\";LIST:LEV 1,2,3,4,5,6;DWEL 0.1;:ATT:MODE LIST;"
        ":INIT;*OPC?\n");
    RunUntil([&] { return running->HasLine() || running->Closed(); });
    EXPECT_TRUE(quiet->Closed() || m_server->Stats().idleClosed == 1U);
    EXPECT_EQ(running->TakeLine(), "1");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
