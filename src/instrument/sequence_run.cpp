#include "instrument/sequence_run.h"

namespace scpi {

SequenceRun::SequenceRun(DevicePool& pool, std::vector<std::unique_ptr<DeviceBinding>> bindings)
    : pool(pool), bindings(std::move(bindings)) {}

SequenceRun::~SequenceRun() {
    m_shared->stop.store(true);
    if (m_engine.joinable()) {
        // Whatever the engine still waits for would come through the loop, which is this
        // thread: it is woken and its writes ended here, so that the join waits for nothing.
        m_shared->wake.Request();
        m_shared->Abandon();
        m_engine.join();
    }
    for (const auto& binding : bindings) {
        pool.ReleaseSequence(*binding);
    }
}

void SequenceRun::Start(std::function<bool(std::function<void()>)> post, seq::Sequence sequence,
                        seq::RunOptions options, Ended ended) {
    std::vector<std::shared_ptr<const std::atomic<bool>>> unplugged;
    for (const auto& binding : bindings) {
        unplugged.push_back(binding->UnpluggedFlag());
    }
    options.stop = &m_shared->stop;
    // The engine sleeps between steps, so it has a thread of its own; it reaches the loop only
    // through posted tasks, which find the run gone once it has been given up.
    m_engine = std::thread([post = std::move(post), weak = weak_from_this(), shared = m_shared,
                            unplugged = std::move(unplugged), sequence = std::move(sequence),
                            options, ended = std::move(ended)] {
        const auto unpluggedAny = std::make_shared<const LoopTarget<SequenceRun>::Flags>(
            unplugged.begin(), unplugged.end());
        std::vector<std::unique_ptr<LoopTarget<SequenceRun>>> columnTargets;
        std::vector<seq::Target*> targets;
        for (std::size_t column = 0; column < unplugged.size(); ++column) {
            columnTargets.push_back(std::make_unique<LoopTarget<SequenceRun>>(
                post, weak, shared, column, unplugged[column], unpluggedAny));
            targets.push_back(columnTargets.back().get());
        }
        auto result = std::make_shared<seq::Checked<seq::RunResult>>(
            seq::Run(sequence, targets, shared->clock, options));
        post([weak, result, ended] {
            // No hold on the run while its end is handled: the session lets go of it there,
            // freeing the device before the commands waiting for the end run.
            if (weak.lock() != nullptr) {
                ended(*result);
            }
        });
    });
}

void SequenceRun::Stop() {
    m_shared->stop.store(true);
}

}  // namespace scpi
