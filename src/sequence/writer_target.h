// The real target: an open attenuator's writer thread, which keeps the attenuator's writes in
// order and away from the engine's thread, and takes each write ahead, waiting for its time on
// the writer's thread so that the transfer starts one wake-up after that time.
#pragma once

#include <atomic>
#include <functional>

#include "device/attenuator_writer.h"
#include "sequence/engine.h"

namespace seq {

class WriterTarget : public Target {
public:
    /// Says whether the target's device is still attached. Called on the engine's thread, the
    /// one that enumerated and opened the devices, as the HID library wants.
    using AttachedCheck = std::function<bool()>;

    /// Writes level reports through `writer`, which must outlive the run. With `attached`, a
    /// failed write makes the next step boundary look whether the device is still there: the
    /// library gives a write on an unplugged device only as a failure.
    explicit WriterTarget(AttenuatorWriter& writer, AttachedCheck attached = {})
        : m_writer(writer), m_attached(std::move(attached)) {}
    void Write(int level, Done done) override;
    bool WriteAhead(int level, TimePoint planned, Clock& clock, Due due, Done done) override;
    bool DeviceGone() override;

private:
    AttenuatorWriter& m_writer;
    AttachedCheck m_attached;
    std::atomic<bool> m_failedSinceLook{false};  // set on the writer's thread
    bool m_gone = false;
};

}  // namespace seq
