#include "sequence/writer_target.h"

#include <utility>

#include "device/output_reports.h"

namespace seq {

namespace {

AttenuatorWriter::Done Reporting(Target::Done done) {
    return [done = std::move(done)](const WriteOutcome& outcome) {
        WriteResult result;
        result.ok = outcome.written;
        result.withdrawn = outcome.withdrawn;
        if (outcome.cancelled || outcome.withdrawn) {
            // Never tried: it ends where the writer went.
            result.start = result.end = std::chrono::steady_clock::now();
        } else {
            result.start = outcome.start;
            result.end = outcome.end;
        }
        done(result);
    };
}

}  // namespace

void WriterTarget::Write(int level, Done done) {
    m_writer.Post(MakeLevelReport(level), Reporting(std::move(done)));
}

bool WriterTarget::WriteAhead(int level, TimePoint planned, Clock& clock, Due due, Done done) {
    m_writer.Post(
        MakeLevelReport(level),
        [&clock, planned, due = std::move(due)] {
            if (!due(false)) {
                return false;
            }
            clock.SleepUntil(planned);
            return due(true);
        },
        Reporting(std::move(done)));
    return true;
}

}  // namespace seq
