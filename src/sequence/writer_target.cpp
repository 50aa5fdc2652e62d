#include "sequence/writer_target.h"

#include <utility>

#include "device/output_reports.h"

namespace seq {

void WriterTarget::Write(int level, Done done) {
    m_writer.Post(MakeLevelReport(level),
                  [this, done = std::move(done)](const WriteOutcome& outcome) {
                      WriteResult result;
                      result.ok = outcome.written;
                      if (outcome.cancelled) {
                          // Never tried: it ends where the writer went.
                          result.start = result.end = std::chrono::steady_clock::now();
                      } else {
                          result.start = outcome.start;
                          result.end = outcome.end;
                          if (!outcome.written) {
                              m_failedSinceLook.store(true);
                          }
                      }
                      done(result);
                  });
}

bool WriterTarget::DeviceGone() {
    // One enumeration after a failure, none while the writes go through.
    if (!m_gone && m_attached && m_failedSinceLook.exchange(false)) {
        m_gone = !m_attached();
    }
    return m_gone;
}

}  // namespace seq
