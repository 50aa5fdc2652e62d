// Sleeping until a steady_clock deadline with a resolution far finer than the system's default
// 15.6 ms tick, for timed level sequences. The header is plain, so it links without <windows.h>.
#pragma once

#include <chrono>

namespace platform {

class HighResolutionSleeper {
public:
    /// A high-resolution waitable timer where the system has them (Windows 10 1803 on); on older
    /// systems a normal waitable timer with the timer resolution raised to 1 ms for as long as
    /// the sleeper lives.
    HighResolutionSleeper();
    ~HighResolutionSleeper();
    HighResolutionSleeper(const HighResolutionSleeper&) = delete;
    HighResolutionSleeper& operator=(const HighResolutionSleeper&) = delete;

    /// Returns at `deadline` or soon after; at once when it passed.
    void SleepUntil(std::chrono::steady_clock::time_point deadline);

private:
    void* m_timer = nullptr;
    bool m_raisedResolution = false;
};

/// Sleeps on the calling thread's own sleeper, made at its first call and destroyed when the
/// thread ends.
void SleepUntilOnThisThread(std::chrono::steady_clock::time_point deadline);

}  // namespace platform
