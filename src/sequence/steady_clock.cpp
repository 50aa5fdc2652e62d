#include <cerrno>

#include "sequence/clock.h"

#ifdef _WIN32
#include "platform/win32/high_resolution_sleep.h"
#else
#include <time.h>
#endif

namespace seq {

TimePoint SteadyClock::Now() {
    return std::chrono::steady_clock::now();
}

#ifdef _WIN32

void SteadyClock::SleepUntil(TimePoint deadline) {
    // The timer is the thread's own, made once: making one per step would cost more than a
    // short dwell.
    thread_local platform::HighResolutionSleeper sleeper;
    sleeper.SleepUntil(deadline);
}

#else

void SteadyClock::SleepUntil(TimePoint deadline) {
    // libstdc++'s and libc++'s steady_clock read CLOCK_MONOTONIC, so its time since the epoch
    // is the absolute time that clock_nanosleep takes.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    at.tv_sec = static_cast<time_t>(seconds.count());
    at.tv_nsec = static_cast<long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    // An interrupted absolute sleep is simply resumed: the deadline does not move.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

#endif

}  // namespace seq
