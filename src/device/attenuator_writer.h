// One open attenuator's writes on a thread of its own. A write to the device is one synchronous
// transfer that a stalled device can hold for seconds; with a writer per attenuator such a stall
// holds up only the writes queued behind it on that attenuator, never another attenuator or the
// caller's loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "device/hid_device.h"
#include "device/output_reports.h"

using SteadyTime = std::chrono::steady_clock::time_point;

/// How one posted write went.
struct WriteOutcome {
    bool written = false;    ///< the library took the whole report
    bool cancelled = false;  ///< never tried: the writer went first
    SteadyTime start;        ///< just before the library call (unset when cancelled)
    SteadyTime end;          ///< just after it returned (unset when cancelled)
};

class AttenuatorWriter {
public:
    /// Called once per posted write: on the writer's thread when the write is done, on the
    /// thread destroying the writer when it is cancelled.
    using Done = std::function<void(const WriteOutcome&)>;

    /// Writes to `handle`, which stays open until the writer is gone; from now on only the
    /// writer's thread writes to it.
    explicit AttenuatorWriter(DeviceHandle handle);

    /// Waits for the write under way to return, then cancels the queued ones (each hears of
    /// it through its Done), those posted meanwhile by a Done included. Must not be called from
    /// a Done.
    ~AttenuatorWriter();

    AttenuatorWriter(const AttenuatorWriter&) = delete;
    AttenuatorWriter& operator=(const AttenuatorWriter&) = delete;

    /// Queues `report`; writes run one at a time in the order posted.
    void Post(OutputReport report, Done done);

    /// Writes posted whose Done has not been called yet, the one under way included. Zero from
    /// inside the last one's Done: the writer is idle then.
    std::size_t Pending() const;

private:
    struct Job {
        OutputReport report;
        Done done;
    };

    void Run();

    DeviceHandle m_handle;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once everything it reads is in place
};
