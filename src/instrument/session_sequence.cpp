// The sweep and list subsystems and the sequence they run: SWEep, LIST, MODE, SEQuence,
// INITiate and ABORt; the run itself, with its engine's thread, is sequence_run.h's.
#include <algorithm>
#include <cstdio>

#include "instrument/sequence_run.h"
#include "instrument/session.h"
#include "instrument/session_text.h"
#include "scpi/scpi_text.h"

namespace scpi {

using namespace session_text;

namespace {

// Six decimals keep whole microseconds: 1,500,000 ns gives 0.001500. A 64-bit nanosecond count has
// at most ten digits before the point, so 32 characters hold it.
std::string Seconds(std::chrono::nanoseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::chrono::duration<double>(time).count());
    return text;
}

}  // namespace

std::string Session::QuerySweepStart(const Command&) {
    return std::to_string(m_settings.start);
}
std::string Session::QuerySweepStop(const Command&) {
    return std::to_string(m_settings.stop);
}
std::string Session::QuerySweepStep(const Command&) {
    return std::to_string(m_settings.step);
}
std::string Session::QuerySweepDwell(const Command&) {
    return MillisecondsAsSeconds(m_settings.dwellMs);
}
std::string Session::QuerySweepUpDown(const Command&) {
    return m_settings.upDown ? "1" : "0";
}
std::string Session::QuerySweepHold(const Command&) {
    return MillisecondsAsSeconds(m_settings.holdMs);
}

std::string Session::QueryListLevel(const Command&) {
    std::string list;
    for (const int level : m_settings.levels) {
        // Appended piece by piece: GCC 12 takes "," + temporary for an overlapping copy in
        // optimised Windows builds (-Wrestrict).
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(level);
    }
    return list.empty() ? kNotANumber : list;
}

std::string Session::QueryListDwell(const Command&) {
    std::string list;
    for (const int dwell : m_settings.dwellsMs) {
        if (!list.empty()) {
            list += ',';
        }
        list += MillisecondsAsSeconds(dwell);
    }
    return list;
}

std::string Session::QueryMode(const Command&) {
    // Indexed by the numeric value of Mode, so the order must follow the enumeration. SetMode
    // casts its number without a check: only 0 to 2 may reach it.
    static constexpr const char* kModes[] = {"FIX", "SWE", "LIST"};
    return kModes[static_cast<int>(m_settings.mode)];
}

std::string Session::QuerySequenceCount(const Command&) {
    return m_settings.count ? std::to_string(*m_settings.count) : "INF";
}

std::string Session::QuerySequenceIdle(const Command&) {
    return MillisecondsAsSeconds(m_settings.idleMs);
}

// OnSequenceEnded fills the summary from a run that gave a result; a run that ended in an error
// leaves the earlier one in place. The last field measures the end against the plan: 2 ms after
// plannedEnd gives 0.002000, an earlier end a negative number.
std::string Session::QuerySequenceSummary(const Command&) {
    if (!m_summary) {
        return kNotANumber;
    }
    const seq::Summary& summary = *m_summary;
    return std::to_string(summary.steps) + ',' + std::to_string(summary.writes) + ',' +
           std::to_string(summary.failures) + ',' + std::to_string(summary.lateSteps) + ',' +
           Seconds(summary.latenessP50) + ',' + Seconds(summary.latenessP99) + ',' +
           Seconds(summary.latenessMax) + ',' + Seconds(summary.end - summary.plannedEnd);
}

// These setters only store. SetInitiate and BuildSequence read m_settings when a run starts and
// hand over copies, so a change made during a run counts from the next INITiate.
void Session::SetSweepStart(const Command& command) {
    m_settings.start = command.number;
}
void Session::SetSweepStop(const Command& command) {
    m_settings.stop = command.number;
}
void Session::SetSweepStep(const Command& command) {
    m_settings.step = command.number;
}
void Session::SetSweepDwell(const Command& command) {
    m_settings.dwellMs = command.number;
}
void Session::SetSweepUpDown(const Command& command) {
    m_settings.upDown = command.number != 0;
}
void Session::SetSweepHold(const Command& command) {
    m_settings.holdMs = command.number;
}
void Session::SetListLevel(const Command& command) {
    m_settings.levels = command.values;
}
void Session::SetListDwell(const Command& command) {
    m_settings.dwellsMs = command.values;
}
void Session::SetMode(const Command& command) {
    m_settings.mode = static_cast<Mode>(command.number);
}
void Session::SetSequenceCount(const Command& command) {
    // An empty count stands for repeating until stopped. The cast expects a number that is not
    // negative: -1 would become a huge count.
    m_settings.count = command.infinity
                           ? std::nullopt
                           : std::optional<unsigned>(static_cast<unsigned>(command.number));
}
void Session::SetSequenceIdle(const Command& command) {
    m_settings.idleMs = command.number;
}

// Settings are checked against each other here and not in the setters, because they arrive one
// command at a time: a new LIST:LEVel may for a while not fit the old LIST:DWELl. Every refusal
// queues its own SettingsConflict, so the caller adds no error.
std::optional<seq::Sequence> Session::BuildSequence() {
    using seq::Milliseconds;
    seq::Checked<seq::Sequence> built;
    if (m_settings.mode == Mode::Fixed) {
        m_status.Push({ErrorCode::SettingsConflict,
                       "ATTenuation:MODE is FIXed; choose SWEep or LIST to run a sequence"});
        return std::nullopt;
    }
    if (m_settings.mode == Mode::Sweep) {
        const Milliseconds dwell(m_settings.dwellMs);
        if (m_settings.upDown) {
            built =
                seq::BidirectionalRamp({m_settings.start, m_settings.stop, m_settings.step, dwell,
                                        m_settings.step, dwell, Milliseconds(m_settings.holdMs)});
        } else {
            built = seq::LinearRamp(m_settings.start, m_settings.stop, m_settings.step, dwell);
        }
    } else {
        if (m_settings.levels.empty()) {
            m_status.Push({ErrorCode::SettingsConflict, "LIST:LEVel is empty"});
            return std::nullopt;
        }
        // Three levels go with one dwell or with three; two dwells, or none, are refused.
        if (m_settings.dwellsMs.size() != 1 &&
            m_settings.dwellsMs.size() != m_settings.levels.size()) {
            m_status.Push({ErrorCode::SettingsConflict,
                           "LIST:DWELl has " + std::to_string(m_settings.dwellsMs.size()) +
                               " values for " + std::to_string(m_settings.levels.size()) +
                               " levels; give one for all or one per level"});
            return std::nullopt;
        }
        std::vector<Milliseconds> dwells;
        for (const int dwell : m_settings.dwellsMs) {
            dwells.emplace_back(dwell);
        }
        built = seq::HopList(m_settings.levels, dwells);
    }
    if (!built) {
        m_status.Push({ErrorCode::SettingsConflict, built.error});
        return std::nullopt;
    }
    return std::move(*built.value);
}

// The checks on the selection, the settings and the loop come before the first claim, so that
// their returns have nothing to undo.
void Session::SetInitiate(const Command&) {
    // BoundForLevel would not catch this if other attenuators have been chosen since the run
    // began.
    if (m_run) {
        m_status.Push({ErrorCode::SettingsConflict, "a sequence is running on this connection"});
        return;
    }
    // Every chosen attenuator runs, in lockstep: one missing or busy runs nothing.
    const auto bound = BoundForLevel();
    if (!bound) {
        return;
    }
    std::optional<seq::Sequence> sequence = BuildSequence();
    if (!sequence) {
        return;
    }
    if (!m_pool.HasLoop()) {
        // The engine's writes and its end come back through the server's loop.
        m_status.Push({ErrorCode::ExecutionError, "sequences run only under the server's loop"});
        return;
    }
    if (bound->size() > 1) {
        sequence = seq::Lockstep(*sequence, bound->size());
    }
    const auto post = m_pool.LoopPost();
    std::vector<std::unique_ptr<DeviceBinding>> bindings;
    for (const DeviceBinding* one : *bound) {
        // The run gets bindings of its own, made with SequenceOrigin, and takes ownership of them;
        // those of the selection are only borrowed here.
        std::unique_ptr<DeviceBinding> binding = m_pool.Bind(one->Device(), SequenceOrigin());
        if (!binding || !m_pool.ClaimForSequence(*binding)) {
            // If the third of three cannot be claimed, the first two are released; the third is
            // not in the list yet. Without this they would stay claimed with no run to let them
            // go.
            for (const auto& claimed : bindings) {
                m_pool.ReleaseSequence(*claimed);
            }
            m_status.Push(
                {ErrorCode::ExecutionError, "the sequence could not hold " + one->Path()});
            return;
        }
        bindings.push_back(std::move(binding));
    }
    auto run = std::make_shared<SequenceRun>(m_pool, std::move(bindings));
    seq::RunOptions options;
    options.repetition = {m_settings.count, seq::Milliseconds(m_settings.idleMs)};
    // A run until stopped keeps no records: its summary is all that is asked of it.
    options.keepRecords = false;
    run->Start(post, std::move(*sequence), options,
               [this](const seq::Checked<seq::RunResult>& result) { OnSequenceEnded(result); });
    // OnSequenceEnded reads m_run->bindings, so the end must not be delivered before this
    // assignment.
    m_run = std::move(run);
    m_status.operation.SetCondition(kSweepingBit);
}

// Only asks the run to stop. m_run stays set until OnSequenceEnded, so an INITiate that comes
// before the end is still refused.
void Session::SetAbort(const Command&) {
    if (m_run) {
        m_run->Stop();
    }
}

void Session::OnSequenceEnded(const seq::Checked<seq::RunResult>& result) {
    if (result) {
        m_summary = result.value->summary;
    } else {
        m_status.Push({ErrorCode::ExecutionError, result.error});
    }
    if (result) {
        const seq::Summary& summary = result.value->summary;
        std::vector<std::string> paths;
        for (const auto& binding : m_run->bindings) {
            paths.push_back(binding->Path());
        }
        // Each column is an attenuator's position among the run's bindings, so paths must keep
        // their order.
        for (const std::size_t column : summary.unplugged) {
            m_status.Push({ErrorCode::HardwareMissing,
                           paths[column] + " was unplugged; the sequence stopped after " +
                               std::to_string(summary.steps) + " steps"});
        }
        // The writes that met an unplugging are told by its -241.
        const std::size_t failures =
            summary.failures - std::min(summary.failures, m_run->unpluggedWrites);
        // With 5 failures that all met the unplugging, 0 remain and no second error is queued. The
        // min keeps the unsigned subtraction from wrapping: 3 failures against 4 such writes give
        // 0.
        if (failures != 0) {
            m_status.Push(
                {ErrorCode::HardwareError, std::to_string(failures) + " of the sequence's " +
                                               std::to_string(summary.writes) + " writes to " +
                                               Joined(paths, ", ") + " failed"});
        }
    }
    // This must follow the reading of the bindings above and come before m_resume, since a resumed
    // command may start the next run.
    m_run.reset();
    m_status.operation.SetCondition(0);
    // SetOperationComplete left this flag during the run; its bit is due now, whether the run gave
    // a result or an error.
    if (m_operationCompletePending) {
        m_operationCompletePending = false;
        m_status.SetEventStatus(event_status::kOperationComplete);
    }
    // This comes last, with the errors queued and the flags cleared, so that the resumed commands
    // find the run finished.
    if (m_waitingForSequence) {
        m_waitingForSequence = false;
        m_waiting = false;
        if (m_resume) {
            m_resume();
        }
    }
}

}  // namespace scpi
