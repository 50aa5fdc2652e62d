// A clock that moves only when slept on, and targets that model an attenuator's writer queue on
// that clock: a write starts when the one before it has ended, so a slow write delays only its
// own target's later writes.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "sequence/engine.h"

namespace seqtest {

using namespace std::chrono_literals;
using seq::TimePoint;

class FakeClock : public seq::Clock {
public:
    TimePoint Now() override { return now; }
    void SleepUntil(TimePoint deadline) override {
        sleeps.push_back(deadline);
        if (deadline > now) {
            now = deadline + oversleep;
        }
    }

    TimePoint now = TimePoint{} + 1000s;
    std::chrono::nanoseconds oversleep{0};  ///< every wake-up from a sleep comes this much late
    std::vector<TimePoint> sleeps;
};

class FakeTarget : public seq::Target {
public:
    explicit FakeTarget(FakeClock& clock) : m_clock(clock) {}

    void Write(int level, Done done) override {
        const std::size_t n = levels.size();
        levels.push_back(level);
        if (goneFrom && n >= *goneFrom) {
            m_gone = true;
            done({false, m_clock.now, m_clock.now});
            return;
        }
        const auto extra = slow.count(n) ? slow.at(n) : std::chrono::nanoseconds{0};
        if (blocking) {
            // A write the caller's thread waits for: the engine's time goes with it.
            const TimePoint start = m_clock.now;
            m_clock.now += extra;
            done({!failing.count(n), start, m_clock.now});
            return;
        }
        const TimePoint start = std::max(m_clock.now, m_busyUntil);
        m_busyUntil = start + extra;
        done({!failing.count(n), start, m_busyUntil});
    }

    bool DeviceGone() override { return m_gone; }

    std::vector<int> levels;
    std::map<std::size_t, std::chrono::nanoseconds> slow;  ///< write number -> its duration
    std::map<std::size_t, bool> failing;                   ///< write numbers that fail
    bool blocking = false;
    /// From this write on the device is unplugged: the writes fail, and the target says it is
    /// gone once one of them has.
    std::optional<std::size_t> goneFrom;

private:
    FakeClock& m_clock;
    bool m_gone = false;
    TimePoint m_busyUntil{};
};

}  // namespace seqtest
