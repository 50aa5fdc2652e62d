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
    bool withdrawn = false;  ///< never tried: its Before said no when its turn came
    SteadyTime start;        ///< just before the library call (unset when never tried)
    SteadyTime end;          ///< just after it returned (unset when never tried)
};

class AttenuatorWriter {
public:
    /// Called once per posted write: on the writer's thread when the write is done, on the
    /// thread destroying the writer when it is cancelled.
    using Done = std::function<void(const WriteOutcome&)>;
    /// Runs on the writer's thread when a write's turn comes, just before the transfer: it may
    /// wait (for the time the write is due, so that the transfer starts one wake-up after it
    /// rather than after the poster's wake-up and then the writer's), and returns false to
    /// withdraw the write. The writes queued behind it wait with it.
    using Before = std::function<bool()>;

    /// Writes to `handle`, which stays open until the writer is gone; from now on only the
    /// writer's thread writes to it.
    explicit AttenuatorWriter(DeviceHandle handle);

    /// Waits for the write under way to return, then cancels the queued ones (each hears of
    /// it through its Done), those posted meanwhile by a Done included; a Before that is waiting
    /// is waited for as well. Must not be called from a Done or a Before.
    ~AttenuatorWriter();

    AttenuatorWriter(const AttenuatorWriter&) = delete;
    AttenuatorWriter& operator=(const AttenuatorWriter&) = delete;

    /// Queues `report`; writes run one at a time in the order posted.
    void Post(OutputReport report, Done done);
    /// Queues `report` behind `before`, which decides at the write's turn whether it is made.
    void Post(OutputReport report, Before before, Done done);

    /// Writes posted whose Done has not been called yet, the one under way included. Zero from
    /// inside the last one's Done: the writer is idle then.
    std::size_t Pending() const;

private:
    struct Job {
        OutputReport report;
        Before before;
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
