// A clock that moves only when slept on, and targets that model an attenuator's writer queue on
// that clock: a write starts when the one before it has ended, so a slow write delays only its
// own target's later writes. A target taking writes ahead models a writer thread that wakes for
// each at its time by itself, without the engine's wake-up error.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "sequence/engine.h"

namespace seqtest {

using namespace std::chrono_literals;
using seq::TimePoint;

class FakeClock : public seq::Clock {
public:
    TimePoint Now() override {
        for (const auto& wake : waiters) {
            wake(now);
        }
        return now;
    }
    void SleepUntil(TimePoint deadline) override {
        sleeps.push_back(deadline);
        const TimePoint woken = deadline > now ? deadline + oversleep : now;
        // Threads waiting for their own times up to here have woken before the engine does.
        for (const auto& wake : waiters) {
            wake(std::max(deadline, now));
        }
        now = std::max(now, woken);
    }

    TimePoint now = TimePoint{} + 1000s;
    std::chrono::nanoseconds oversleep{0};  ///< every wake-up from a sleep comes this much late
    std::vector<TimePoint> sleeps;
    std::vector<std::function<void(TimePoint)>> waiters;
};

class FakeTarget : public seq::Target {
public:
    explicit FakeTarget(FakeClock& clock) : m_clock(clock) {
        clock.waiters.push_back([this](TimePoint until) { WakeUntil(until); });
    }

    void Write(int level, Done done) override {
        // Writes taken ahead are before this one in the queue.
        WakeUntil(TimePoint::max());
        if (Gone(level, done)) {
            return;
        }
        if (blocking) {
            // A write the caller's thread waits for: the engine's time goes with it.
            const TimePoint start = m_clock.now;
            m_clock.now += Transfer(level);
            done({!failing.count(levels.size() - 1), start, m_clock.now});
            return;
        }
        Start(level, m_clock.now, std::move(done));
    }

    bool WriteAhead(int level, TimePoint planned, seq::Clock&, Due due, Done done) override {
        if (!ahead) {
            return false;
        }
        // Woken at its time, but never before it was handed on.
        m_orders.push_back(
            {level, std::max(planned, m_clock.now), std::move(due), std::move(done)});
        return true;
    }

    std::vector<int> levels;
    std::map<std::size_t, std::chrono::nanoseconds> slow;  ///< write number -> its duration
    std::map<std::size_t, bool> failing;                   ///< write numbers that fail
    bool blocking = false;
    bool DeviceGone() override { return m_gone; }

    bool ahead = false;         ///< takes writes ahead
    /// From this write on (counting those withdrawn) the target knows that a device of the
    /// step is gone, when the write's time comes.
    std::optional<std::size_t> seesGoneFrom;
    /// Called on the target's thread with each write's number once it is done.
    std::function<void(std::size_t)> afterWrite;
    std::size_t withdrawn = 0;  ///< writes taken ahead whose step was stopped
    /// From this write on the device is unplugged: the writes fail, and the target says it is
    /// gone once one of them has.
    std::optional<std::size_t> goneFrom;

private:
    struct Order {
        int level;
        TimePoint at;
        Due due;
        Done done;
    };

    void WakeUntil(TimePoint until) {
        // The target's own reading of the clock (in `due`) must not start its next write before
        // this one: one thread does one write at a time.
        if (m_waking) {
            return;
        }
        m_waking = true;
        // A thread takes the next write at once when its time has come or when it is withdrawn
        // without waiting for that time.
        while (!m_orders.empty() &&
               (m_orders.front().at <= until || !m_orders.front().due(Turn::Before))) {
            Order order = std::move(m_orders.front());
            m_orders.pop_front();
            const TimePoint turn = std::max(order.at, m_busyUntil);
            bool written = order.due(Turn::Before);
            if (written) {
                // The target's thread sleeps until then: time passes for the engine as well.
                m_clock.now = std::max(m_clock.now, turn);
                const bool knowsGone = seesGoneFrom && levels.size() + withdrawn >= *seesGoneFrom;
                written = order.due(knowsGone ? Turn::DeviceGone : Turn::TimeCome);
            }
            if (!written) {
                ++withdrawn;
                seq::WriteResult result;
                result.start = result.end = std::max(m_clock.now, m_busyUntil);
                result.withdrawn = true;
                order.done(result);
                continue;
            }
            Start(order.level, order.at, std::move(order.done));
        }
        m_waking = false;
    }

    std::chrono::nanoseconds Transfer(int level) {
        const std::size_t n = levels.size();
        levels.push_back(level);
        return slow.count(n) ? slow.at(n) : std::chrono::nanoseconds{0};
    }

    // A write to the unplugged device: it fails at once.
    bool Gone(int level, Done& done) {
        if (!goneFrom || levels.size() < *goneFrom) {
            return false;
        }
        levels.push_back(level);
        m_gone = true;
        done({false, m_clock.now, m_clock.now});
        return true;
    }

    void Start(int level, TimePoint at, Done done) {
        if (Gone(level, done)) {
            return;
        }
        const bool fails = failing.count(levels.size()) > 0;
        const TimePoint start = std::max(at, m_busyUntil);
        m_busyUntil = start + Transfer(level);
        done({!fails, start, m_busyUntil});
        if (afterWrite) {
            afterWrite(levels.size() - 1);
        }
    }

    FakeClock& m_clock;
    bool m_gone = false;
    bool m_waking = false;
    TimePoint m_busyUntil{};
    std::deque<Order> m_orders;
};

}  // namespace seqtest
