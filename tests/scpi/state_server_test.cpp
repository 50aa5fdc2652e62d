// The server's memory of what it wrote, on the simulated bench: the state record it keeps, the
// restore of a recorded state as an attenuator appears (at start and after a replug) ahead of
// any client's command, nothing restored unless asked, a damaged record ignored with a line that
// names it, and the structured events of writes and of the clients the server takes and refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "events/event_sink.h"
#include "server/serve_events.h"
#include "server_fixture.h"
#include "state/state_record.h"
#include "state/state_store.h"

namespace {

namespace fs = std::filesystem;

class RecordingSink : public events::EventSink {
public:
    void Emit(const events::Event& event) override {
        const std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    std::vector<events::Event> Writes() {
        const std::lock_guard lock(m_mutex);
        std::vector<events::Event> writes;
        for (const events::Event& event : m_events) {
            if (event.kind == events::Kind::Write) {
                writes.push_back(event);
            }
        }
        return writes;
    }

private:
    std::mutex m_mutex;
    std::vector<events::Event> m_events;
};

// SIM0001 at 12 dB, 3 steps, switching on, as an earlier run left it.
std::string EarlierRecord() {
    state::StateRecord record;
    record.attenuators.push_back({std::string("SIM0001"), std::string("sim://attenuator-1"), 12, 3,
                                  true, "2026-05-01T09:30:00.000Z", "127.0.0.1:4000"});
    return state::FormatRecord(record);
}

class StateServerTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        m_dir = fs::temp_directory_path() /
                ("dravix-state-server-" +
                 std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::string name = m_dir.filename().string();
        std::replace(name.begin(), name.end(), '/', '_');
        m_dir = m_dir.parent_path() / name;
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }

    void TearDown() override {
        ServerTest::TearDown();
        m_instrument.reset();
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    /// The instrument over a record holding `recordText` (none when empty).
    void Prepare(bool restoreOnPlug, const std::string& recordText) {
        if (!recordText.empty()) {
            std::ofstream(m_dir / "state", std::ios::binary) << recordText;
        }
        m_store = std::make_unique<state::StateStore>(
            m_dir, std::chrono::milliseconds(0),
            [this](const std::string& line) { m_reports.push_back(line); });
        m_store->Load();
        m_instrument =
            scpi::MakeDeviceInstrument({}, "1.2.3", {&m_sink, m_store.get(), restoreOnPlug});
        if (m_events && m_events->AnnouncesArrivals()) {
            m_instrument->FollowArrivals();
        }
    }

    /// Serves as `serve` does: restores once the server listens, before its loop runs.
    std::unique_ptr<TestClient> Serve(scpi::ServerOptions options = {}) {
        StartServer(std::move(options));
        m_instrument->RestoreAttached();
        return Connect();
    }

    void Replug(bench_probe::DeviceId device) {
        const std::size_t before = bench_probe::ReportCount(device);
        ASSERT_TRUE(bench_probe::Detach(device));
        RunUntilQuiet();
        ASSERT_TRUE(bench_probe::Reattach(device));
        RunUntilQuiet();
        // A restore has written by now if it was going to: its writes complete on the loop.
        RunUntil([&] { return m_io.poll() == 0 && bench_probe::ReportCount(device) >= before; });
    }

    fs::path m_dir;
    std::unique_ptr<state::StateStore> m_store;
    RecordingSink m_sink;
    std::vector<std::string> m_reports;
};

constexpr int kOther = -1;  // a report that is not a level report (steps, switching)

struct StartCase {
    const char* name;
    bool restoreOnPlug;
    std::string record;
    const char* firstAnswer;  // ATT?;STEP:COUN?;SWIT? before the client writes
    std::vector<int> levels;  // what SIM0001 received, the client's ATT 5 last
    const char* report;       // a part of the one line reported, or null for none
};

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreAtStart : public StateServerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(RestoreAtStart, ComesBeforeTheClientsFirstCommand) {
    const StartCase& c = GetParam();
    Prepare(c.restoreOnPlug, c.record);
    const auto client = Serve();
    EXPECT_EQ(Ask(*client, "DEV:SEL:SER \"SIM0001\";:ATT?;:STEP:COUN?;:SWIT?"), c.firstAnswer);
    EXPECT_EQ(Ask(*client, "ATT 5;*OPC?"), "1");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), c.levels);
    EXPECT_EQ(bench_probe::ReportCount(m_second), 0U) << "no record, nothing restored";
    if (c.report == nullptr) {
        EXPECT_TRUE(m_reports.empty()) << m_reports.front();
    } else {
        ASSERT_EQ(m_reports.size(), 1U);
        EXPECT_NE(m_reports[0].find((m_dir / "state").string()), std::string::npos);
        EXPECT_NE(m_reports[0].find(c.report), std::string::npos) << m_reports[0];
    }
}

const StartCase kStarts[] = {
    {"OnPlug", true, EarlierRecord(), "12;3;1", {kOther, kOther, 12, 5}, nullptr},
    {"OffByDefault", false, EarlierRecord(), "9.91E37;9.91E37;9.91E37", {5}, nullptr},
    {"NoRecord", true, "", "9.91E37;9.91E37;9.91E37", {5}, nullptr},
    {"DamagedRecordIgnored",
     true,
     EarlierRecord().substr(0, 60),
     "9.91E37;9.91E37;9.91E37",
     {5},
     "ignored: line"},
    {"WrongVersionIgnored",
     true,
     "dravix-state 7\nend 0\n",
     "9.91E37;9.91E37;9.91E37",
     {5},
     "version 7"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoreAtStart, ::testing::ValuesIn(kStarts),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the start's restore (a device the server has not met yet), the first write that opens
// the device still finds its recorded state written ahead of it.
TEST_F(StateServerTest, FirstOpenRestoresAheadOfTheWrite) {
    Prepare(true, EarlierRecord());
    StartServer();
    const auto client = Connect();
    EXPECT_EQ(Ask(*client, "DEV:SEL:SER \"SIM0001\";:ATT 5;*OPC?"), "1");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), (std::vector<int>{kOther, kOther, 12, 5}));
    EXPECT_EQ(Ask(*client, "ATT?;:STEP:COUN?"), "5;3");
}

struct ReplugCase {
    const char* name;
    bool restoreOnPlug;
    std::vector<int> levels;  // what SIM0001 received: the client's ATT 20, then the replug's
    const char* answer;       // ATT? after the replug
};

void PrintTo(const ReplugCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreAfterReplug : public StateServerTest,
                           public ::testing::WithParamInterface<ReplugCase> {};

TEST_P(RestoreAfterReplug, WritesTheLatestStateAgain) {
    const ReplugCase& c = GetParam();
    Prepare(c.restoreOnPlug, {});
    const auto client = Serve();
    EXPECT_EQ(Ask(*client, "DEV:SEL:SER \"SIM0001\";:ATT 20;*OPC?"), "1");
    Replug(m_first);
    if (c.restoreOnPlug) {
        RunUntil([&] { return bench_probe::DeliveredLevels(m_first).size() == c.levels.size(); });
    }
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), c.levels);
    EXPECT_EQ(Ask(*client, "ATT?"), c.answer);

    const auto writes = m_sink.Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().Field("DRAVIX_COMMAND"), c.restoreOnPlug ? "restore" : "level");
    EXPECT_EQ(writes.back().Field("DRAVIX_ORIGIN"), c.restoreOnPlug ? "restore" : client->Name());
}

const ReplugCase kReplugs[] = {
    {"OnPlug", true, {20, 20}, "20"},
    {"Off", false, {20}, "9.91E37"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RestoreAfterReplug, ::testing::ValuesIn(kReplugs),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteEventCase {
    const char* name;
    bool failWrite;
    const char* command;
    const char* field;
    const char* value;
    const char* result;  // the start of DRAVIX_RESULT
};

void PrintTo(const WriteEventCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteEvents : public StateServerTest, public ::testing::WithParamInterface<WriteEventCase> {};

TEST_P(WriteEvents, CarryTheFieldsAndOnlySuccessIsRecorded) {
    const WriteEventCase& c = GetParam();
    Prepare(false, {});
    const auto client = Serve();
    bench_probe::FailWrites(m_second, c.failWrite);
    Ask(*client, std::string("DEV:SEL:SER \"SIM0002\";:") + c.command + ";*OPC?");

    const auto writes = m_sink.Writes();
    ASSERT_EQ(writes.size(), 1U);
    const events::Event& event = writes[0];
    EXPECT_EQ(event.Field("DRAVIX_SERIAL"), "SIM0002");
    EXPECT_EQ(event.Field("DRAVIX_PATH"), bench_probe::PathOf(m_second));
    EXPECT_EQ(event.Field("DRAVIX_COMMAND"), c.field);
    EXPECT_EQ(event.Field("DRAVIX_VALUE"), c.value);
    EXPECT_EQ(event.Field("DRAVIX_RESULT").rfind(c.result, 0), 0U) << event.Field("DRAVIX_RESULT");
    EXPECT_EQ(event.Field("DRAVIX_ORIGIN"), client->Name());
    EXPECT_EQ(event.priority, c.failWrite ? events::Priority::Warning : events::Priority::Info);

    const auto recorded = m_store->Find(std::string("SIM0002"), std::nullopt);
    EXPECT_EQ(recorded.has_value(), !c.failWrite);
    if (recorded) {
        EXPECT_EQ(recorded->by, client->Name());
    }
}

const WriteEventCase kWriteEvents[] = {
    {"Level", false, "ATT 7", "level", "7", "ok"},
    {"Steps", false, "STEP:COUN 4", "steps", "4", "ok"},
    {"Switching", false, "SWIT OFF", "switching", "off", "ok"},
    {"FailedLevel", true, "ATT 7", "level", "7", "failed: writing to sim://attenuator-2 failed"},
};

INSTANTIATE_TEST_SUITE_P(Cases, WriteEvents, ::testing::ValuesIn(kWriteEvents),
                         [](const auto& info) { return std::string(info.param.name); });

// A sequence's writes are its client's, as "sequence <peer>", and its end puts the record on the
// disk at once.
TEST_F(StateServerTest, SequenceIsRecordedAndFlushedAtItsEnd) {
    Prepare(false, {});
    m_store = std::make_unique<state::StateStore>(m_dir, std::chrono::hours(1), nullptr);
    m_instrument = scpi::MakeDeviceInstrument({}, "1.2.3", {&m_sink, m_store.get(), false});
    const auto client = Serve();
    EXPECT_EQ(Ask(*client,
                  "DEV:SEL:SER \"SIM0001\";:LIST:LEV 4,9,6;DWEL 1MS;:ATT:MODE LIST;"
                  ":INIT;*OPC?"),
              "1");
    EXPECT_EQ(bench_probe::DeliveredLevels(m_first), (std::vector<int>{4, 9, 6}));
    RunUntil([&] { return !m_store->Pending(); });

    std::ifstream in(m_dir / "state", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = state::ParseRecord(text);
    ASSERT_TRUE(parsed.record) << parsed.problem;
    ASSERT_EQ(parsed.record->attenuators.size(), 1U);
    EXPECT_EQ(parsed.record->attenuators[0].level, 6);
    EXPECT_EQ(parsed.record->attenuators[0].by, "sequence " + client->Name());
    for (const events::Event& event : m_sink.Writes()) {
        EXPECT_EQ(event.Field("DRAVIX_ORIGIN"), "sequence " + client->Name());
    }
}

// The server's client lines become events that name the peer and what happened to it.
TEST_F(StateServerTest, ClientLinesBecomeEventsWithThePeer) {
    scpi::ServerOptions options;
    options.allowed = {*scpi::ParseAddressRange("10.0.0.0/8")};
    StartServer(options);
    const auto refused = Connect();
    RunUntil([&] { return !m_log.empty(); });
    m_server.reset();
    StartServer();
    {
        const auto client = Connect();
        Ask(*client, "*OPC?");
        ASSERT_EQ(m_log.size(), 2U);
        const events::Event refusal = scpi::ServeEvent(events::Kind::Client, m_log[0], {});
        EXPECT_EQ(refusal.Field("DRAVIX_CLIENT"), "refused");
        EXPECT_EQ(refusal.Field("DRAVIX_PEER"), refused->Name());
        EXPECT_EQ(refusal.priority, events::Priority::Notice);
        EXPECT_EQ(refusal.message, m_log[0]);
        const events::Event accepted = scpi::ServeEvent(events::Kind::Client, m_log[1], {});
        EXPECT_EQ(accepted.Field("DRAVIX_CLIENT"), "accepted");
        EXPECT_EQ(accepted.Field("DRAVIX_PEER"), client->Name());
    }
    RunUntil([&] { return m_log.size() == 3; });
    const events::Event closed = scpi::ServeEvent(events::Kind::Client, m_log[2], {});
    EXPECT_EQ(closed.Field("DRAVIX_CLIENT"), "closed");
}

}  // namespace
