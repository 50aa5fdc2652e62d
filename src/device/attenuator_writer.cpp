/*
 * Runs posted writes one at a time on one thread, fed by a queue that m_mutex guards together with
 * m_busy and m_stopping. Post appends a job and wakes Run, which takes the front job, lets go of
 * the lock, makes the write and calls its Done. The destructor ends that loop and hands whatever
 * is still queued a cancelled outcome.
 */
#include "device/attenuator_writer.h"

#include <utility>

AttenuatorWriter::AttenuatorWriter(DeviceHandle handle)
    : m_handle(handle), m_thread([this] { Run(); }) {}

AttenuatorWriter::~AttenuatorWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
    // Taken only now: the Done of the write that was under way may have posted another.
    std::deque<Job> cancelled;
    cancelled.swap(m_queue);
    WriteOutcome outcome;
    outcome.cancelled = true;
    for (Job& job : cancelled) {
        if (job.done) {
            job.done(outcome);
        }
    }
}

void AttenuatorWriter::Post(OutputReport report, Done done) {
    Post(std::move(report), Before{}, std::move(done));
}

void AttenuatorWriter::Post(OutputReport report, Before before, Done done) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(report), std::move(before), std::move(done)});
    }
    m_wake.notify_one();
}

std::size_t AttenuatorWriter::Pending() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size() + (m_busy ? 1 : 0);
}

void AttenuatorWriter::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Checked ahead of the queue, so jobs still waiting at shutdown stay there for the
        // destructor to cancel.
        if (m_stopping) {
            return;
        }
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // Set under the lock that popped the job, so Pending never misses it in between.
        m_busy = true;
        lock.unlock();
        WriteOutcome outcome;
        if (job.before && !job.before()) {
            outcome.withdrawn = true;
        } else {
            outcome.start = std::chrono::steady_clock::now();
            outcome.written = WriteOutputReport(m_handle, job.report);
            outcome.end = std::chrono::steady_clock::now();
        }
        lock.lock();
        m_busy = false;
        // The mutex is not recursive: a Done calling Post or Pending under it would deadlock.
        lock.unlock();
        if (job.done) {
            job.done(outcome);
        }
        lock.lock();
    }
}
