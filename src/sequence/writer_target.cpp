#include "sequence/writer_target.h"

#include <utility>

#include "device/output_reports.h"

namespace seq {

namespace {

// `failed` is set, on the writer's thread, by a write that was tried and failed.
AttenuatorWriter::Done Reporting(Target::Done done, std::atomic<bool>& failed) {
    return [done = std::move(done), &failed](const WriteOutcome& outcome) {
        WriteResult result;
        result.ok = outcome.written;
        result.withdrawn = outcome.withdrawn;
        if (outcome.cancelled || outcome.withdrawn) {
            // Never tried: it ends where the writer went.
            result.start = result.end = std::chrono::steady_clock::now();
        } else {
            result.start = outcome.start;
            result.end = outcome.end;
            if (!outcome.written) {
                failed.store(true);
            }
        }
        done(result);
    };
}

}  // namespace

void WriterTarget::Write(int level, Done done) {
    m_writer.Post(MakeLevelReport(level), Reporting(std::move(done), m_failedSinceLook));
}

bool WriterTarget::WriteAhead(int level, TimePoint planned, Clock& clock, Due due, Done done) {
    m_writer.Post(
        MakeLevelReport(level),
        [&clock, planned, due = std::move(due)] {
            if (!due(Turn::Before)) {
                return false;
            }
            clock.SleepUntil(planned);
            return due(Turn::TimeCome);
        },
        Reporting(std::move(done), m_failedSinceLook));
    return true;
}

bool WriterTarget::DeviceGone() {
    // One enumeration after a failure, none while the writes go through.
    if (!m_gone && m_attached && m_failedSinceLook.exchange(false)) {
        m_gone = !m_attached();
    }
    return m_gone;
}

}  // namespace seq
