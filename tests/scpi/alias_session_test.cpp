// DEVice:SELect and DEVice:SELect:SERial take the names the server's configuration gives the
// attenuators, through the device pool every session of the server shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hidlib/sim/bench.h"
#include "instrument/session.h"

namespace {

struct AliasSelect {
    const char* name;
    const char* line;
    const char* response;
    std::size_t firstWrites;
    std::size_t secondWrites;
};

void PrintTo(const AliasSelect& c, std::ostream* os) {
    *os << c.name;
}

class AliasSessionTest : public testing::TestWithParam<AliasSelect> {
protected:
    void SetUp() override {
        hidsim::Reset();
        m_first = hidsim::AttachAttenuator();
        m_second = hidsim::AttachAttenuator();
        // SIM0001 is also the name of the second attenuator, as for an attenuator plugged in
        // after the configuration was read (which refuses such a name): the serial number of
        // the one attached keeps its meaning.
        m_pool.SetAliases({{"rx", "SIM0002"}, {"tx", "SIM0001"}, {"SIM0001", "SIM0002"}});
    }
    void TearDown() override { hidsim::Reset(); }

    hidsim::DeviceId m_first = hidsim::kNoDevice;
    hidsim::DeviceId m_second = hidsim::kNoDevice;
    scpi::DevicePool m_pool;
};

TEST_P(AliasSessionTest, SelectsTheAliasedAttenuator) {
    const AliasSelect& c = GetParam();
    scpi::Session session(m_pool, {}, "1.2.3");
    EXPECT_EQ(session.HandleLine(c.line).value_or("<none>"), c.response);
    EXPECT_EQ(hidsim::Reports(m_first).size(), c.firstWrites);
    EXPECT_EQ(hidsim::Reports(m_second).size(), c.secondWrites);
}

INSTANTIATE_TEST_SUITE_P(
    Aliases, AliasSessionTest,
    testing::Values(
        AliasSelect{"SelectByAlias", "DEV:SEL \"rx\";ATT 4;DEV:SEL:SER?;SYST:ERR?",
                    "\"SIM0002\";0,\"No error\"", 0, 1},
        AliasSelect{"SerialSelectByAlias", "DEV:SEL:SER \"tx\";ATT 4;DEV:SEL:SER?;SYST:ERR?",
                    "\"SIM0001\";0,\"No error\"", 1, 0},
        AliasSelect{"TheSerialNumberOverAnAliasSpeltLikeIt",
                    "DEV:SEL:SER \"SIM0001\";ATT 4;DEV:SEL:SER?;SYST:ERR?",
                    "\"SIM0001\";0,\"No error\"", 1, 0},
        AliasSelect{"TheSerialNumberAmongSeveral", "DEV:SEL:SER \"SIM0001\",\"rx\";ATT 4;SYST:ERR?",
                    "0,\"No error\"", 1, 1},
        AliasSelect{"AliasNamesAreExact", "DEV:SEL \"RX\";ATT 4;SYST:ERR?",
                    "-241,\"Hardware missing;No attached attenuator has the path RX.\"", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
