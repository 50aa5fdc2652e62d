#include <cerrno>

#include "sequence/clock.h"

#ifdef _WIN32
#include "platform/win32/high_resolution_sleep.h"
#else
#include <sys/prctl.h>
#include <time.h>
#endif

namespace seq {

void StopRequest::Request() {
    {
        const std::lock_guard lock(m_mutex);
        m_flag.store(true);
    }
    m_wake.notify_all();
}

void StopRequest::Reset() {
    const std::lock_guard lock(m_mutex);
    m_flag.store(false);
}

bool StopRequest::WaitUntil(TimePoint deadline) {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_until(lock, deadline, [this] { return m_flag.load(); });
}

TimePoint SteadyClock::Now() {
    return std::chrono::steady_clock::now();
}

void SteadyClock::SleepUntil(TimePoint deadline) {
    if (m_stop == nullptr) {
        SleepToDeadline(deadline);
        return;
    }
    // A condition variable's timed wait can be woken by the stop but wakes late by as much as
    // the system's timer slack and scheduling allow, so the long part of a dwell is waited out on
    // it and the last milliseconds on the platform's fine timer, which nothing cuts short.
    constexpr auto kFine = std::chrono::milliseconds(2);
    if (deadline - Now() > 2 * kFine && m_stop->WaitUntil(deadline - kFine)) {
        return;
    }
    if (m_stop->Flag().load()) {
        return;
    }
    SleepToDeadline(deadline);
}

#ifdef _WIN32

void SteadyClock::SleepToDeadline(TimePoint deadline) {
    // The timer is the thread's own, made once: making one per step would cost more than a
    // short dwell. The platform keeps it (not a thread_local here, which mingw-w64 destroys after
    // freeing its storage) and closes it when the thread ends.
    platform::SleepUntilOnThisThread(deadline);
}

#else

void SteadyClock::SleepToDeadline(TimePoint deadline) {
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
