// Observers see every change, after the world has made it, in the order it happened.
#include <vector>

#include "hidlib_sim/bench_fixture.h"

namespace {

// Observers added by the tests record the events the bench sends as devices are plugged, written
// to and reconfigured. In the first test each record also takes the list of attached devices from
// inside the call, so one comparison covers both the order of events and the state behind them.
// The results are read straight after the calls, so observers must run before the call that caused
// the event returns.
struct Seen {
    hidsim::EventKind kind;
    hidsim::DeviceId device;
    std::vector<hidsim::DeviceId> attachedThen;
    // Empty for events that carry no report.
    std::optional<hidsim::WriteOutcome> outcome;
    bool operator==(const Seen&) const = default;
};

using Ids = std::vector<hidsim::DeviceId>;
using hidsim::EventKind;

TEST_F(BenchTest, ObserversSeeEachChangeAfterItHappened) {
    std::vector<Seen> seen;
    hidsim::AddObserver([&](const hidsim::Event& event) {
        seen.push_back({event.kind, event.device, hidsim::AttachedDevices(),
                        event.report ? std::optional(event.report->outcome) : std::nullopt});
    });

    const hidsim::DeviceId a = hidsim::Attach("sim://a", 2);
    const hidsim::DeviceId b = hidsim::Attach("sim://b", 2);
    ASSERT_EQ(CountAttenuators(), 2u);
    DeviceHandle handle = OpenAt(1);
    const std::uint8_t on[2] = {0x02, 0x01};
    HidDevice_SetOutputReport_Interrupt(handle, on, 2);
    hidsim::SetFaults(b, FaultsOf({&hidsim::Faults::failWrite}));
    // A write that fails by fault is still an event, told apart by its outcome.
    HidDevice_SetOutputReport_Interrupt(handle, on, 2);
    hidsim::SetOutputReportLength(a, 9);
    hidsim::Detach(a);
    // A device plugged back in joins the end of the list: {a, b} became {b} and now {b, a}.
    hidsim::Reattach(a);
    HidDevice_Close(handle);

    // Counting, opening and closing leave no entry here: they are not changes that observers hear
    // of.
    const std::vector<Seen> expected = {
        {EventKind::Attached, a, Ids{a}, std::nullopt},
        {EventKind::Attached, b, Ids{a, b}, std::nullopt},
        {EventKind::ReportReceived, b, Ids{a, b}, hidsim::WriteOutcome::Delivered},
        {EventKind::SettingsChanged, b, Ids{a, b}, std::nullopt},
        {EventKind::ReportReceived, b, Ids{a, b}, hidsim::WriteOutcome::WriteFault},
        {EventKind::SettingsChanged, a, Ids{a, b}, std::nullopt},
        {EventKind::Detached, a, Ids{b}, std::nullopt},
        {EventKind::Attached, a, Ids{b, a}, std::nullopt},
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(BenchTest, ReportEventCarriesTheBytesAsWritten) {
    std::vector<std::uint8_t> bytes;
    hidsim::AddObserver([&](const hidsim::Event& event) {
        if (event.kind == EventKind::ReportReceived) {
            // Copied, as the event is only passed by reference for the call.
            bytes = event.report->bytes;
        }
    });
    hidsim::Attach("sim://a", 3);
    ASSERT_EQ(CountAttenuators(), 1u);
    DeviceHandle handle = OpenAt(0);
    const std::uint8_t level[3] = {0x03, 0x00, 0x1E};
    HidDevice_SetOutputReport_Interrupt(handle, level, 3);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x03, 0x00, 0x1E}));
    HidDevice_Close(handle);
}

// An observer that removes itself, or another one, from inside its call; and observers gone
// with the world they were added to.
TEST_F(BenchTest, ObserversCanBeRemovedAnytimeAndGoWithReset) {
    int firstCalls = 0;
    int secondCalls = 0;
    // Captured by reference, so the first observer sees the id assigned below; no event comes
    // before that.
    int second = 0;
    const int first = hidsim::AddObserver([&](const hidsim::Event&) {
        ++firstCalls;
        hidsim::RemoveObserver(second);
    });
    second = hidsim::AddObserver([&](const hidsim::Event&) { ++secondCalls; });
    int selfRemoving = 0;
    int selfCalls = 0;
    selfRemoving = hidsim::AddObserver([&](const hidsim::Event&) {
        ++selfCalls;
        hidsim::RemoveObserver(selfRemoving);
    });

    hidsim::Attach("sim://a");
    hidsim::Attach("sim://b");
    // On the first attach the first observer removes the second before its turn, so that one
    // misses even the event under way, and the third runs once and removes itself. The second
    // attach reaches only the first, which removes an id already gone, without effect.
    EXPECT_EQ(firstCalls, 2);
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(selfCalls, 1);

    hidsim::RemoveObserver(first);
    hidsim::Attach("sim://c");
    EXPECT_EQ(firstCalls, 2);

    int afterReset = 0;
    // Never removed by hand, so only Reset can keep it from seeing the next attach.
    hidsim::AddObserver([&](const hidsim::Event&) { ++afterReset; });
    hidsim::Reset();
    hidsim::Attach("sim://d");
    EXPECT_EQ(afterReset, 0);
}

}  // namespace
