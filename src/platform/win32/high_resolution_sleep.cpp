#include "platform/win32/high_resolution_sleep.h"

#include <windows.h>

// After <windows.h>, whose types it uses.
#include <mmsystem.h>

#include <memory>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

namespace {

void NTAPI DestroySleeper(void* sleeper) {
    delete static_cast<HighResolutionSleeper*>(sleeper);
}

// A fiber-local slot, not a C++ thread_local: mingw-w64 frees a thread's thread_local storage
// (emulated TLS, a winpthreads key destructor) before it runs the destructors of the objects in
// it, so a thread_local sleeper would read its timer handle from freed memory at thread exit and
// close whatever handle value another thread's allocation had stored there meanwhile (a socket,
// a completion port). The system keeps the slot's value itself and hands it to the callback when
// the thread ends.
DWORD SleeperSlot() {
    static const DWORD slot = FlsAlloc(DestroySleeper);
    return slot;
}

}  // namespace

HighResolutionSleeper::HighResolutionSleeper() {
    m_timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                     TIMER_ALL_ACCESS);
    if (m_timer == nullptr) {
        // Before 1803 the flag is refused: a normal timer fires on the system tick, which
        // timeBeginPeriod(1) brings down to 1 ms.
        m_raisedResolution = timeBeginPeriod(1) == TIMERR_NOERROR;
        m_timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    }
}

HighResolutionSleeper::~HighResolutionSleeper() {
    if (m_timer != nullptr) {
        CloseHandle(m_timer);
    }
    if (m_raisedResolution) {
        timeEndPeriod(1);
    }
}

void HighResolutionSleeper::SleepUntil(std::chrono::steady_clock::time_point deadline) {
    // steady_clock is the performance counter here, which a waitable timer cannot be set on;
    // the timer takes the time left, in 100 ns units, as a negative (relative) due time.
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return;
    }
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(left)
            .count();
    LARGE_INTEGER due;
    due.QuadPart = -(ticks > 0 ? ticks : 1);
    if (m_timer != nullptr && SetWaitableTimer(m_timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(m_timer, INFINITE);
        return;
    }
    Sleep(static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count() +
                             1));
}

void SleepUntilOnThisThread(std::chrono::steady_clock::time_point deadline) {
    const DWORD slot = SleeperSlot();
    auto* sleeper = slot == FLS_OUT_OF_INDEXES
                        ? nullptr
                        : static_cast<HighResolutionSleeper*>(FlsGetValue(slot));
    if (sleeper == nullptr) {
        auto made = std::make_unique<HighResolutionSleeper>();
        if (slot == FLS_OUT_OF_INDEXES || !FlsSetValue(slot, made.get())) {
            // No slot to keep it in: a sleeper for this sleep alone.
            made->SleepUntil(deadline);
            return;
        }
        sleeper = made.release();
    }
    sleeper->SleepUntil(deadline);
}

}  // namespace platform
