#include <cerrno>

#include "sequence/clock.h"

#ifdef _WIN32
#include "platform/win32/high_resolution_sleep.h"
#else
#include <sys/prctl.h>
#include <time.h>
#endif

namespace seq {

TimePoint SteadyClock::Now() {
    return std::chrono::steady_clock::now();
}

#ifdef _WIN32

void SteadyClock::SleepUntil(TimePoint deadline) {
    // The timer is the thread's own, made once: making one per step would cost more than a
    // short dwell. The platform keeps it (not a thread_local here, which mingw-w64 destroys after
    // freeing its storage) and closes it when the thread ends.
    platform::SleepUntilOnThisThread(deadline);
}

#else

void SteadyClock::SleepUntil(TimePoint deadline) {
    // Linux lets a sleeping thread's timer fire up to its timer slack late (50 µs by default),
    // so that wake-ups can be merged to save power. A thread sleeping to a step's deadline asks
    // for none, once: that takes about 50 µs off every step's lateness.
    thread_local const bool slackTaken = [] {
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        return true;
    }();
    static_cast<void>(slackTaken);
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
