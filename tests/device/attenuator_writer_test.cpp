// Writers on the simulated bench: each attenuator's writes in order on a thread of its own, a
// stalled device holding up only its own writer, and the writes still queued when a writer goes
// each hearing that they were cancelled. Times are compared with one another, with margins far
// wider than any scheduling delay; nothing here measures speed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "device/attenuator_writer.h"
#include "hidlib/sim/bench.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The outcomes of one writer's writes as their Done calls report them, from any thread.
class Recorder {
public:
    AttenuatorWriter::Done Done(int tag) {
        return [this, tag](const WriteOutcome& outcome) {
            const std::lock_guard lock(m_mutex);
            m_done.push_back({tag, outcome, Clock::now()});
            m_changed.notify_all();
        };
    }

    /// Waits until `count` writes are done; false after a generous hang guard.
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 30s, [&] { return m_done.size() >= count; });
    }

    struct Entry {
        int tag;
        WriteOutcome outcome;
        Clock::time_point heard;
    };
    std::vector<Entry> Entries() {
        const std::lock_guard lock(m_mutex);
        return m_done;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Entry> m_done;
};

class AttenuatorWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        hidsim::Reset();
        m_devices = {hidsim::AttachAttenuator(), hidsim::AttachAttenuator()};
        HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
        for (std::uint32_t i = 0; i < 2; ++i) {
            ASSERT_EQ(HidDevice_Open(&m_handles[i], i, kAttenuatorVid, kAttenuatorPid, 0),
                      kHidSuccess);
        }
    }
    void TearDown() override {
        for (DeviceHandle handle : m_handles) {
            HidDevice_Close(handle);
        }
        hidsim::Reset();
    }

    void Stall(std::size_t device, std::uint32_t ms) {
        hidsim::Faults faults;
        faults.writeBlockMs = ms;
        ASSERT_TRUE(hidsim::SetFaults(m_devices[device], faults));
    }

    std::vector<int> DeliveredLevels(std::size_t device) {
        std::vector<int> levels;
        for (const hidsim::Report& report : hidsim::Reports(m_devices[device])) {
            if (report.delivered() && report.bytes[0] == kLevelReportId) {
                levels.push_back(report.bytes[1] << 8 | report.bytes[2]);
            }
        }
        return levels;
    }

    std::vector<hidsim::DeviceId> m_devices;
    DeviceHandle m_handles[2] = {nullptr, nullptr};
};

TEST_F(AttenuatorWriterTest, WritesInTheOrderPostedOneAtATime) {
    Recorder recorder;
    AttenuatorWriter writer(m_handles[0]);
    for (int level = 1; level <= 8; ++level) {
        writer.Post(MakeLevelReport(level), recorder.Done(level));
    }
    ASSERT_TRUE(recorder.WaitFor(8));
    EXPECT_EQ(DeliveredLevels(0), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(DeliveredLevels(1).empty());

    const auto entries = recorder.Entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].tag, static_cast<int>(i) + 1);
        EXPECT_TRUE(entries[i].outcome.written);
        EXPECT_FALSE(entries[i].outcome.cancelled);
        EXPECT_LE(entries[i].outcome.start, entries[i].outcome.end);
        if (i > 0) {
            EXPECT_LE(entries[i - 1].outcome.end, entries[i].outcome.start);
        }
    }
    EXPECT_EQ(writer.Pending(), 0u);
}

TEST_F(AttenuatorWriterTest, AFailedWriteSaysSoAndTheNextStillRuns) {
    Recorder recorder;
    AttenuatorWriter writer(m_handles[0]);
    ASSERT_TRUE(hidsim::SetOutputReportLength(m_devices[0], 2));  // too short for report 3
    writer.Post(MakeLevelReport(4), recorder.Done(1));
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_TRUE(hidsim::SetOutputReportLength(m_devices[0], hidsim::kDefaultOutputReportLength));
    writer.Post(MakeLevelReport(5), recorder.Done(2));
    ASSERT_TRUE(recorder.WaitFor(2));
    const auto entries = recorder.Entries();
    EXPECT_FALSE(entries[0].outcome.written);
    EXPECT_FALSE(entries[0].outcome.cancelled);
    EXPECT_TRUE(entries[1].outcome.written);
    EXPECT_EQ(DeliveredLevels(0), std::vector<int>{5});
}

// A write's Before runs on the writer's thread at the write's turn, after the writes before it
// are done: one that says no withdraws its write, which never reaches the device, and the next
// write still runs; one that waits holds the writes behind it.
TEST_F(AttenuatorWriterTest, ABeforeRunsAtTheWritesTurnAndMayWithdrawIt) {
    Recorder recorder;
    std::mutex mutex;
    std::vector<std::size_t> doneWhenAsked;  // writes done when each Before ran
    const auto before = [&](bool write, std::chrono::milliseconds wait) {
        return [&, write, wait] {
            std::this_thread::sleep_for(wait);
            const std::lock_guard lock(mutex);
            doneWhenAsked.push_back(recorder.Entries().size());
            return write;
        };
    };
    AttenuatorWriter writer(m_handles[0]);
    writer.Post(MakeLevelReport(1), recorder.Done(1));
    writer.Post(MakeLevelReport(2), before(false, 0ms), recorder.Done(2));
    writer.Post(MakeLevelReport(3), before(true, 200ms), recorder.Done(3));
    writer.Post(MakeLevelReport(4), recorder.Done(4));
    ASSERT_TRUE(recorder.WaitFor(4));
    EXPECT_EQ(doneWhenAsked, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(DeliveredLevels(0), (std::vector<int>{1, 3, 4}));
    const auto entries = recorder.Entries();
    ASSERT_EQ(entries.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].tag, static_cast<int>(i) + 1);
        EXPECT_EQ(entries[i].outcome.written, i != 1);
        EXPECT_EQ(entries[i].outcome.withdrawn, i == 1);
        EXPECT_FALSE(entries[i].outcome.cancelled);
    }
    // The write behind the waiting Before started only after the wait.
    EXPECT_GE(entries[3].outcome.start - entries[1].heard, 200ms);
    EXPECT_EQ(hidsim::State(m_devices[0])->reportCount, 3u);
}

// The device under a 2 s stall, the other free: the free one's writes are all done while the
// stalled write is still held.
TEST_F(AttenuatorWriterTest, AStallHoldsUpOnlyItsOwnWriter) {
    Stall(0, 2000);
    Recorder stalledRecorder;
    Recorder freeRecorder;
    AttenuatorWriter stalled(m_handles[0]);
    AttenuatorWriter free(m_handles[1]);
    const Clock::time_point posted = Clock::now();
    stalled.Post(MakeLevelReport(1), stalledRecorder.Done(1));
    for (int level = 1; level <= 3; ++level) {
        free.Post(MakeLevelReport(level), freeRecorder.Done(level));
    }
    ASSERT_TRUE(freeRecorder.WaitFor(3));
    ASSERT_TRUE(stalledRecorder.WaitFor(1));

    const auto held = stalledRecorder.Entries().at(0);
    EXPECT_TRUE(held.outcome.written);
    EXPECT_GE(held.outcome.end - posted, 2000ms);
    for (const auto& entry : freeRecorder.Entries()) {
        EXPECT_TRUE(entry.outcome.written);
        EXPECT_LT(entry.outcome.end - posted, 1000ms);
        EXPECT_LT(entry.outcome.end, held.outcome.end);
    }
    EXPECT_EQ(DeliveredLevels(1), (std::vector<int>{1, 2, 3}));
}

// Destroyed with a stalled write under way and two queued behind it: the destructor waits for
// the held write, which completes as written; the queued ones, and one that the held write's
// Done posts while the writer is going, are cancelled, each told once, and never reach the
// device.
TEST_F(AttenuatorWriterTest, DestructionWaitsForTheWriteUnderWayAndCancelsTheRest) {
    Stall(0, 1500);
    Recorder recorder;
    auto writer = std::make_unique<AttenuatorWriter>(m_handles[0]);
    AttenuatorWriter* raw = writer.get();
    writer->Post(MakeLevelReport(1), [&, done = recorder.Done(1)](const WriteOutcome& outcome) {
        raw->Post(MakeLevelReport(9), recorder.Done(9));
        done(outcome);
    });
    writer->Post(MakeLevelReport(2), recorder.Done(2));
    writer->Post(MakeLevelReport(3), recorder.Done(3));
    // The write has begun once the library was asked for the report length.
    const Clock::time_point giveUp = Clock::now() + 10s;
    while (hidsim::State(m_devices[0])->outputLengthQueries == 0 && Clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(hidsim::State(m_devices[0])->outputLengthQueries, 1u);

    writer.reset();
    const Clock::time_point destroyed = Clock::now();
    const auto entries = recorder.Entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].tag, 1);
    EXPECT_TRUE(entries[0].outcome.written);
    EXPECT_LE(entries[0].outcome.end, destroyed);
    std::vector<int> cancelled;
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_TRUE(entries[i].outcome.cancelled);
        EXPECT_FALSE(entries[i].outcome.written);
        cancelled.push_back(entries[i].tag);
    }
    EXPECT_EQ(cancelled, (std::vector<int>{2, 3, 9}));
    EXPECT_EQ(DeliveredLevels(0), std::vector<int>{1});
    EXPECT_EQ(hidsim::State(m_devices[0])->reportCount, 1u);
}

}  // namespace
