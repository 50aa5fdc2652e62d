// The real target: an open attenuator's writer thread, which keeps the attenuator's writes in
// order and away from the engine's thread, and takes each write ahead, waiting for its time on
// the writer's thread so that the transfer starts one wake-up after that time.
#pragma once

#include "device/attenuator_writer.h"
#include "sequence/engine.h"

namespace seq {

class WriterTarget : public Target {
public:
    /// Writes level reports through `writer`, which must outlive the run.
    explicit WriterTarget(AttenuatorWriter& writer) : m_writer(writer) {}
    void Write(int level, Done done) override;
    bool WriteAhead(int level, TimePoint planned, Clock& clock, Due due, Done done) override;

private:
    AttenuatorWriter& m_writer;
};

}  // namespace seq
