// The engine's time: a monotonic clock it reads and sleeps on until absolute deadlines, so that
// the wake-up error of one step never shifts the next. Tests put a fake clock in its place.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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

/// A request to stop a run that wakes whoever sleeps on a SteadyClock made with it, so that a
/// stop during a long dwell takes effect at once rather than at the dwell's end. Made from any
/// thread but a signal handler's (it takes a lock): a handler hands its signal to a thread.
class StopRequest {
public:
    /// Sets the flag and wakes every sleeper; sleeps after it return at once.
    void Request();
    /// Clears the flag, for the next run.
    void Reset();
    /// What RunOptions::stop points to.
    const std::atomic<bool>& Flag() const { return m_flag; }
    /// Waits until `deadline` or the request, whichever comes first; true for the request.
    bool WaitUntil(TimePoint deadline);

private:
    std::atomic<bool> m_flag{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};

/// std::chrono::steady_clock, slept on with the platform's finest absolute timer: Linux's
/// clock_nanosleep on CLOCK_MONOTONIC (steady_clock's own clock), Windows' high-resolution
/// waitable timer. Signals do not cut a sleep short; `stop`, when given, does: a sleep returns
/// early once it is requested. On Linux a thread that sleeps on it asks for the finest timer
/// slack (1 ns) from its first sleep on.
class SteadyClock : public Clock {
public:
    explicit SteadyClock(StopRequest* stop = nullptr) : m_stop(stop) {}
    TimePoint Now() override;
    void SleepUntil(TimePoint deadline) override;

private:
    void SleepToDeadline(TimePoint deadline);
    StopRequest* m_stop;
};

}  // namespace seq
