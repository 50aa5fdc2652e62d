#include "sequence/writer_target.h"

#include <utility>

#include "device/output_reports.h"

namespace seq {

void WriterTarget::Write(int level, Done done) {
    m_writer.Post(MakeLevelReport(level), [done = std::move(done)](const WriteOutcome& outcome) {
        WriteResult result;
        result.ok = outcome.written;
        if (outcome.cancelled) {
            // Never tried: it ends where the writer went.
            result.start = result.end = std::chrono::steady_clock::now();
        } else {
            result.start = outcome.start;
            result.end = outcome.end;
        }
        done(result);
    });
}

}  // namespace seq
