// Several attenuators chosen on one connection, over loopback on the simulated bench: a level
// reaches each of them at once, a sweep steps them together, each of them is held from other
// connections while it runs, and an unplugging ends the run at its next step boundary. Time
// margins are wide: what is asserted is that the writes of one step came together, far closer
// than the steps' spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr const char* kAllThree =
    "DEV:SEL \"sim://attenuator-1\",\"sim://attenuator-2\",\"sim://attenuator-3\"";

class LockstepServerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        m_third = bench_probe::AttachAttenuator();
        StartServer();
        m_client = Connect();
    }

    std::vector<bench_probe::DeviceId> All() const { return {m_first, m_second, m_third}; }

    /// How far apart the three attenuators received their report `k`.
    nanoseconds Spread(std::size_t k) const {
        std::vector<nanoseconds> times;
        for (const bench_probe::DeviceId device : All()) {
            times.push_back(bench_probe::ReportTimes(device).at(k));
        }
        const auto [low, high] = std::minmax_element(times.begin(), times.end());
        return *high - *low;
    }

    bench_probe::DeviceId m_third = 0;
    std::unique_ptr<TestClient> m_client;
};

TEST_F(LockstepServerTest, ALevelReachesEveryChosenAttenuatorAtOnce) {
    EXPECT_EQ(Ask(*m_client, std::string(kAllThree) + ";ATT 9;*OPC?;ATT?;DEV:SEL?;SYST:ERR?"),
              "1;9;\"sim://attenuator-1\",\"sim://attenuator-2\",\"sim://attenuator-3\";"
              "0,\"No error\"");
    for (const bench_probe::DeviceId device : All()) {
        EXPECT_EQ(bench_probe::DeliveredLevels(device), std::vector<int>{9}) << device;
    }
    EXPECT_LT(Spread(0), milliseconds(100));
    // One of them set apart: the three no longer agree.
    EXPECT_EQ(
        Ask(*m_client, std::string("DEV:SEL \"sim://attenuator-2\";ATT 4;:") + kAllThree + ";ATT?"),
        "9.91E37");
}

// Each step reaches the three together, the steps keep their spacing, and the summary counts
// every write.
TEST_F(LockstepServerTest, ASweepStepsEveryChosenAttenuatorTogether) {
    constexpr milliseconds kDwell(150);
    EXPECT_EQ(Ask(*m_client, std::string(kAllThree) +
                                 ";:LIST:LEV 3,1,4,1;DWEL 150MS;:ATT:MODE LIST;:INIT;"
                                 "STAT:OPER:COND?;*OPC?;STAT:OPER:COND?"),
              "8;1;0");
    for (const bench_probe::DeviceId device : All()) {
        EXPECT_EQ(bench_probe::DeliveredLevels(device), (std::vector<int>{3, 1, 4, 1})) << device;
    }
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_LT(Spread(k), kDwell / 2) << k;
        if (k > 0) {
            const auto times = bench_probe::ReportTimes(m_first);
            EXPECT_GE(times[k] - times[k - 1], kDwell / 2) << k;
        }
    }
    const std::string summary = Ask(*m_client, "SEQ:SUMM?;ATT?;SYST:ERR?");
    EXPECT_EQ(summary.rfind("4,12,0,", 0), 0U) << summary;
    EXPECT_NE(summary.find(";1;0,\"No error\""), std::string::npos) << summary;
}

// While a run holds attenuators 1 and 2, a level from another connection to either, alone or
// with a free one, is refused and writes nothing anywhere; attenuator 3 alone is served.
TEST_F(LockstepServerTest, EveryAttenuatorOfARunRefusesOtherLevels) {
    auto other = Connect();
    EXPECT_EQ(Ask(*m_client,
                  "DEV:SEL \"sim://attenuator-1\",\"sim://attenuator-2\";:LIST:LEV 1,2;DWEL 0.1;"
                  ":SEQ:COUN INF;:ATT:MODE LIST;:INIT;STAT:OPER:COND?"),
              "8");
    const struct {
        const char* select;
        const char* busy;
    } cases[] = {
        {"DEV:SEL \"sim://attenuator-1\"", "sim://attenuator-1"},
        {"DEV:SEL \"sim://attenuator-2\"", "sim://attenuator-2"},
        {"DEV:SEL \"sim://attenuator-3\",\"sim://attenuator-2\"", "sim://attenuator-2"},
        {"DEV:SEL:SER \"SIM0003\",\"SIM0001\"", "sim://attenuator-1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ask(*other, std::string(c.select) + ";ATT 20;SWIT ON;SYST:ERR?"),
                  std::string("-221,\"Settings conflict;a sequence is running on ") + c.busy + "\"")
            << c.select;
        // And the second of the line's refusals, SWIT's.
        EXPECT_EQ(Ask(*other, "SYST:ERR?").rfind("-221,", 0), 0U) << c.select;
    }
    EXPECT_EQ(bench_probe::ReportCount(m_third), 0U);
    EXPECT_EQ(Ask(*other, "DEV:SEL \"sim://attenuator-3\";ATT 20;*OPC?;ATT?"), "1;20");
    EXPECT_EQ(Ask(*m_client, "ABOR;*OPC?;STAT:OPER:COND?"), "1;0");
    for (const bench_probe::DeviceId device : {m_first, m_second}) {
        for (const int level : bench_probe::DeliveredLevels(device)) {
            EXPECT_TRUE(level == 1 || level == 2) << level;
        }
    }
}

// Attenuator 2 is unplugged during an endless run on 1 and 2: the run ends at its next step
// boundary instead of failing every step, *OPC? answers, the sweeping bit clears, -241 names
// the unplugged one, and attenuator 1 receives no further step.
TEST_F(LockstepServerTest, AnUnpluggingEndsTheRun) {
    EXPECT_EQ(Ask(*m_client,
                  "DEV:SEL \"sim://attenuator-1\",\"sim://attenuator-2\";:LIST:LEV 1,2,3;"
                  "DWEL 200MS;:SEQ:COUN INF;:ATT:MODE LIST;:INIT;STAT:OPER:COND?"),
              "8");
    RunUntil([&] { return bench_probe::ReportCount(m_second) >= 2; });
    ASSERT_TRUE(bench_probe::Detach(m_second));
    const std::size_t atUnplugging = bench_probe::ReportCount(m_second);
    EXPECT_EQ(Ask(*m_client, "*OPC?;STAT:OPER:COND?"), "1;0");
    const std::string error = Ask(*m_client, "SYST:ERR?");
    EXPECT_EQ(error.rfind("-241,\"Hardware missing;sim://attenuator-2 was unplugged; the sequence "
                          "stopped after ",
                          0),
              0U)
        << error;
    const std::size_t atEnd = bench_probe::ReportCount(m_first);
    // The plug is pulled early in a 200 ms dwell, and the device event ends the run at the
    // boundary after it: attenuator 1 had the steps that 2 had, and no further one.
    EXPECT_EQ(atEnd, atUnplugging);
    const auto until = std::chrono::steady_clock::now() + milliseconds(200);
    RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(bench_probe::ReportCount(m_first), atEnd);
    const std::string summary = Ask(*m_client, "SEQ:SUMM?");
    EXPECT_EQ(summary.rfind(std::to_string(atEnd) + ',', 0), 0U) << summary;
    // Attenuator 1 is free again.
    EXPECT_EQ(Ask(*m_client, "DEV:SEL \"sim://attenuator-1\";ATT 11;*OPC?;ATT?"), "1;11");
}

}  // namespace
