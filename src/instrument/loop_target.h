// An attenuator column of a running sequence's engine, as the session runs it: each write goes
// to the server's loop, which writes it through the pool.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "instrument/device_pool.h"
#include "sequence/clock.h"
#include "sequence/engine.h"

namespace scpi {

/// What a run shares with the writes it has handed on, which can outlive its engine: the stop
/// flag, the clock the engine and the writers sleep on (woken when the run is given up), and
/// the writes not yet ended.
struct RunShared {
    /// ABORt and the end of the session: the engine stops at the next step boundary.
    std::atomic<bool> stop{false};
    /// Given up (the session ended): every sleep on `clock` returns at once.
    seq::StopRequest wake;
    seq::SteadyClock clock{&wake};

    /// `done` kept until the write ends; nullopt, with `done` ended as withdrawn, once the run
    /// is given up. What is returned ends the write once, and nothing after Abandon.
    std::optional<seq::Target::Done> Hold(const std::shared_ptr<RunShared>& self,
                                          seq::Target::Done done);
    /// Ends every write still held as withdrawn, and every later one at once: the engine then
    /// waits for no loop that may never answer again.
    void Abandon();

private:
    std::mutex m_mutex;
    bool m_abandoned = false;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, seq::Target::Done> m_held;
};

// An attenuator column of the engine: each write goes to the loop, which writes it through the
// pool (the device's writer thread) as a level command would, so that the pool's bookkeeping
// (opening, what was written, unplugging) stays on the loop alone. A write that finds the device
// gone tells the engine so, which ends the run at its next step boundary.
template <class Run>
class LoopTarget : public seq::Target {
public:
    /// The unplugging flags of every column of the run.
    using Flags = std::vector<std::shared_ptr<const std::atomic<bool>>>;

    LoopTarget(std::function<bool(std::function<void()>)> post, std::weak_ptr<Run> run,
               std::shared_ptr<RunShared> shared, std::size_t column,
               std::shared_ptr<const std::atomic<bool>> unplugged,
               std::shared_ptr<const Flags> unpluggedAny)
        : m_post(std::move(post)),
          m_run(std::move(run)),
          m_shared(std::move(shared)),
          m_column(column),
          m_unplugged(std::move(unplugged)),
          m_unpluggedAny(std::move(unpluggedAny)) {}

    // The device event, when the server has one, tells before any write would.
    bool DeviceGone() override { return m_unplugged->load() || m_gone->load(); }

    void Write(int level, Done done) override { Post(level, {}, std::move(done)); }

    // The write goes to the loop at once and to the device's writer from there, which waits
    // for its time itself: the loop's turn and the engine's wake-up then come before the step's
    // time, not between it and the transfer. It sleeps on the run's own clock, the engine's, which
    // it keeps: the writer may reach the write after the engine has given the run up.
    bool WriteAhead(int level, seq::TimePoint planned, seq::Clock&, Due due, Done done) override {
        Post(
            level,
            [shared = m_shared, planned, due = std::move(due), any = m_unpluggedAny] {
                if (!due(Turn::Before)) {
                    return false;
                }
                shared->clock.SleepUntil(planned);
                // A lockstep step goes to none of its attenuators once one of them is known to
                // be unplugged, unless another attenuator's writer has already written it: the
                // engine then ends the run at this boundary.
                for (const auto& flag : *any) {
                    if (flag->load()) {
                        return due(Turn::DeviceGone);
                    }
                }
                return due(Turn::TimeCome);
            },
            std::move(done));
        return true;
    }

private:
    void Post(int level, AttenuatorWriter::Before before, Done done) {
        auto failed = [](const Done& done) {
            seq::WriteResult result;
            result.start = result.end = std::chrono::steady_clock::now();
            done(result);
        };
        std::optional<Done> held = m_shared->Hold(m_shared, std::move(done));
        if (!held) {
            return;  // given up: the ledger has ended it
        }
        auto shared = std::make_shared<Done>(std::move(*held));
        const std::size_t column = m_column;
        const std::shared_ptr<std::atomic<bool>> gone = m_gone;
        const bool posted = m_post([run = m_run, column, gone, level, shared, failed,
                                    before = std::move(before)]() mutable {
            const std::shared_ptr<Run> held = run.lock();
            if (!held) {
                failed(*shared);  // the run was aborted by its connection's end
                return;
            }
            held->pool.Write(*held->bindings[column], Setting::Level, level, std::move(before),
                             [run, gone, shared, failed](const DeviceWriteOutcome& written) {
                                 if (written.withdrawn) {
                                     seq::WriteResult result;
                                     result.withdrawn = true;
                                     result.start = result.end = std::chrono::steady_clock::now();
                                     (*shared)(result);
                                     return;
                                 }
                                 if (written.unplugged) {
                                     gone->store(true);
                                     if (const std::shared_ptr<Run> counted = run.lock()) {
                                         ++counted->unpluggedWrites;
                                     }
                                 }
                                 if (written.start == SteadyTime{}) {
                                     failed(*shared);
                                     return;
                                 }
                                 seq::WriteResult result;
                                 result.ok = written.ok;
                                 result.start = written.start;
                                 result.end = written.end;
                                 (*shared)(result);
                             });
        });
        if (!posted) {
            failed(*shared);
        }
    }

    std::function<bool(std::function<void()>)> m_post;
    std::weak_ptr<Run> m_run;
    std::shared_ptr<RunShared> m_shared;
    std::size_t m_column;
    std::shared_ptr<const std::atomic<bool>> m_unplugged;
    std::shared_ptr<const Flags> m_unpluggedAny;
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace scpi
