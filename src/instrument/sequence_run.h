// A running sequence of one session: its own bindings of the devices, one per column (so that
// DEVice:SELect during the run leaves the run where it was), the devices' claims, and the engine
// on a thread of its own, which the run joins when it ends or is given up.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "instrument/device_pool.h"
#include "instrument/loop_target.h"
#include "sequence/engine.h"
#include "sequence/sequence.h"

namespace scpi {

class SequenceRun : public std::enable_shared_from_this<SequenceRun> {
public:
    using Ended = std::function<void(const seq::Checked<seq::RunResult>& result)>;

    /// Holds the claimed `bindings` of `pool` until the run is destroyed.
    SequenceRun(DevicePool& pool, std::vector<std::unique_ptr<DeviceBinding>> bindings);
    /// Gives the run up, if it has not ended: the engine stops at once (its sleep woken, the
    /// writes it waits for ended as withdrawn) and its thread is joined; then the devices are
    /// released. On the loop.
    ~SequenceRun();
    SequenceRun(const SequenceRun&) = delete;
    SequenceRun& operator=(const SequenceRun&) = delete;

    /// Starts the engine on its thread; its writes and its end reach the loop through `post`,
    /// and `ended` runs there once the engine has ended the run, while the run lives.
    void Start(std::function<bool(std::function<void()>)> post, seq::Sequence sequence,
               seq::RunOptions options, Ended ended);
    /// ABORt: the run ends at its next step boundary.
    void Stop();

    DevicePool& pool;
    const std::vector<std::unique_ptr<DeviceBinding>> bindings;
    /// Writes that failed because their device was gone, counted on the loop.
    std::size_t unpluggedWrites = 0;

private:
    std::shared_ptr<RunShared> m_shared = std::make_shared<RunShared>();
    std::thread m_engine;
};

}  // namespace scpi
