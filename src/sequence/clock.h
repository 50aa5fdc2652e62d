// The engine's time: a monotonic clock it reads and sleeps on until absolute deadlines, so that
// the wake-up error of one step never shifts the next. Tests put a fake clock in its place.
#pragma once

#include <chrono>

namespace seq {

using TimePoint = std::chrono::steady_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint Now() = 0;
    /// Returns at `deadline` or as soon after it as the platform wakes; at once when it passed.
    /// Targets that take writes ahead call it from their own threads, beside the engine's.
    virtual void SleepUntil(TimePoint deadline) = 0;
};

/// std::chrono::steady_clock, slept on with the platform's finest absolute timer: Linux's
/// clock_nanosleep on CLOCK_MONOTONIC (steady_clock's own clock), Windows' high-resolution
/// waitable timer. Signals do not cut a sleep short. On Linux a thread that sleeps on it asks for
/// the finest timer slack (1 ns) from its first sleep on.
class SteadyClock : public Clock {
public:
    TimePoint Now() override;
    void SleepUntil(TimePoint deadline) override;
};

}  // namespace seq
