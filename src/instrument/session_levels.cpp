// The level commands: ATTenuation, STEPs, SWITching and what was last written, to every chosen
// attenuator at once.
#include <algorithm>

#include "instrument/session.h"
#include "instrument/session_text.h"
#include "scpi/scpi_text.h"

namespace scpi {

using namespace session_text;

namespace {

template <typename T>
std::string ValueOrNotANumber(const std::optional<T>& value) {
    return value ? std::to_string(static_cast<int>(*value)) : std::string(kNotANumber);
}

// A sentence's detail as one of several joined by semicolons.
std::string WithoutFullStop(std::string text) {
    // Calling back() on an empty string is undefined, so emptiness is tested first. Only one stop
    // is removed.
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

std::optional<int> LevelOf(const WrittenState& written) {
    return written.level;
}
std::optional<int> StepCountOf(const WrittenState& written) {
    return written.stepCount;
}
// A known false must answer 0 and not pass for unknown, so the outer optional is tested before the
// inner bool: empty stays empty, false gives 0, true gives 1.
std::optional<int> SwitchingOf(const WrittenState& written) {
    return written.switching ? std::optional<int>(*written.switching ? 1 : 0) : std::nullopt;
}

}  // namespace

// The value comes from the pool's WrittenState, through the field function the caller passes. One
// chosen attenuator that is unbound, has no known value or differs from the others turns the whole
// answer into not-a-number.
std::string Session::QueryWritten(std::optional<int> (*field)(const WrittenState&)) {
    if (m_chosen.empty()) {
        m_status.Push({ErrorCode::HardwareMissing, kNothingChosen});
        return kNotANumber;
    }
    // Several chosen answer one value only when every one of them is known to hold it.
    std::optional<int> common;
    bool agree = true;
    for (Member& member : m_chosen) {
        std::string why;
        const DeviceBinding* binding = Bound(member, why);
        if (binding == nullptr) {
            m_status.Push({ErrorCode::HardwareMissing, std::move(why)});
            agree = false;
            // The loop goes on, so that each unbound attenuator queues its own error.
            continue;
        }
        const std::optional<int> value = field(m_pool.Written(*binding));
        // With 20, 20 and 30 the third value clears agree. Nothing sets agree again, so
        // overwriting common after a mismatch or an unknown value cannot bring an answer back.
        if (!value || (common && *common != *value)) {
            agree = false;
        }
        common = value;
    }
    return agree ? ValueOrNotANumber(common) : kNotANumber;
}

std::string Session::QueryLevel(const Command&) {
    return QueryWritten(LevelOf);
}

std::string Session::QueryStepCount(const Command&) {
    return QueryWritten(StepCountOf);
}

std::string Session::QuerySwitching(const Command&) {
    return QueryWritten(SwitchingOf);
}

// All or nothing: the first unbound or busy attenuator queues one error and gives nullopt, so the
// caller only has to return. On success the list is not empty and follows the order of m_chosen;
// its pointers are not owned.
std::optional<std::vector<const DeviceBinding*>> Session::BoundForLevel() {
    if (m_chosen.empty()) {
        m_status.Push({ErrorCode::HardwareMissing, kNothingChosen});
        return std::nullopt;
    }
    std::vector<const DeviceBinding*> bound;
    for (Member& member : m_chosen) {
        std::string why;
        const DeviceBinding* binding = Bound(member, why);
        if (binding == nullptr) {
            m_status.Push({ErrorCode::HardwareMissing, std::move(why)});
            return std::nullopt;
        }
        bound.push_back(binding);
    }
    for (const DeviceBinding* binding : bound) {
        if (m_pool.SequenceRunning(*binding)) {
            // The sequence's own connection too: a level between its steps would be overwritten
            // at the next one, unasked. ABORt ends the run first.
            m_status.Push(
                {ErrorCode::SettingsConflict, "a sequence is running on " + binding->Path()});
            return std::nullopt;
        }
    }
    return bound;
}

// A single attenuator goes through BoundForLevel and StartWrite. Several are written as far as
// they can be bound, but a sequence running on one of those refuses the write for the whole group
// before anything is sent.
void Session::WriteChosen(Setting setting, int value) {
    if (m_chosen.size() == 1) {
        if (const auto bound = BoundForLevel()) {
            StartWrite(*bound->front(), setting, value);
        }
        return;
    }
    if (m_chosen.empty()) {
        m_status.Push({ErrorCode::HardwareMissing, kNothingChosen});
        return;
    }
    // Several: the ones found are written, and the error names the ones that were not.
    std::vector<const DeviceBinding*> bound;
    std::vector<std::string> missing;
    for (Member& member : m_chosen) {
        std::string why;
        if (const DeviceBinding* binding = Bound(member, why)) {
            bound.push_back(binding);
        } else {
            missing.push_back(std::move(why));
        }
    }
    for (const DeviceBinding* binding : bound) {
        if (m_pool.SequenceRunning(*binding)) {
            m_status.Push(
                {ErrorCode::SettingsConflict, "a sequence is running on " + binding->Path()});
            return;
        }
    }
    StartWrites(bound, setting, value, std::move(missing));
}

void Session::SetLevel(const Command& command) {
    WriteChosen(Setting::Level, command.number);
}

void Session::SetStepCount(const Command& command) {
    WriteChosen(Setting::StepCount, command.number);
}

void Session::SetSwitching(const Command& command) {
    WriteChosen(Setting::Switching, command.number != 0 ? 1 : 0);
}

// The completion may come after this call has returned, so finish owns copies of the paths and
// reasons and does not touch the bindings. The results must follow the order of bindings, because
// results[i] is named by paths[i].
void Session::StartWrites(const std::vector<const DeviceBinding*>& bindings, Setting setting,
                          int value, std::vector<std::string> missing) {
    std::vector<std::string> paths;
    for (const DeviceBinding* binding : bindings) {
        paths.push_back(binding->Path());
    }
    auto finish = [this, missing = std::move(missing),
                   paths = std::move(paths)](const std::vector<DeviceWriteOutcome>& results) {
        std::vector<std::string> failed;
        for (const std::string& why : missing) {
            failed.push_back(WithoutFullStop(why));
        }
        std::vector<std::string> written;
        bool hardware = false;
        for (std::size_t i = 0; i < results.size(); ++i) {
            if (results[i].ok) {
                written.push_back(paths[i]);
            } else {
                failed.push_back(WithoutFullStop(results[i].detail));
                // One failed write that is not an unplugging makes the whole error a
                // HardwareError. When the failures are all unplugged or unbound attenuators, it
                // stays HardwareMissing.
                hardware = hardware || !results[i].unplugged;
            }
        }
        // With A written, B unplugged and C unbound, the one error queued reads C's reason, B's
        // detail, then "written to A", joined by semicolons. When nothing failed, nothing is
        // queued.
        if (!failed.empty()) {
            // Appended piece by piece: GCC 12 takes "..." + temporary for an overlapping copy
            // in optimised Windows builds (-Wrestrict).
            std::string detail = Joined(failed, "; ");
            detail += "; ";
            if (written.empty()) {
                detail += "nothing written";
            } else {
                detail += "written to ";
                detail += Joined(written, ", ");
            }
            m_status.Push({hardware ? ErrorCode::HardwareError : ErrorCode::HardwareMissing,
                           std::move(detail)});
        }
    };
    // There is no write to wait for: finish reports the reasons with "nothing written", and
    // m_waiting is left alone.
    if (bindings.empty()) {
        finish({});
        return;
    }
    // Both flags go up before the call because the completion may come inside it. m_posting then
    // keeps it from calling m_resume while this function is still on the stack; a later completion
    // finds m_posting false and resumes.
    m_waiting = true;
    m_posting = true;
    m_pool.WriteTogether(bindings, setting, value,
                         [this, alive = std::weak_ptr<bool>(m_alive), finish = std::move(finish)](
                             const std::vector<DeviceWriteOutcome>& results) {
                             // The callback holds a bare this. Once m_alive is gone the weak
                             // pointer has expired, and no member may be touched.
                             if (alive.expired()) {
                                 return;
                             }
                             finish(results);
                             m_waiting = false;
                             if (!m_posting && m_resume) {
                                 m_resume();
                             }
                         });
    m_posting = false;
}

// Waits and resumes as StartWrites does, for one binding: the result is queued, m_waiting falls,
// and m_resume is called only if the completion did not come inside Write.
void Session::StartWrite(const DeviceBinding& binding, Setting setting, int value) {
    m_waiting = true;
    m_posting = true;
    m_pool.Write(binding, setting, value,
                 [this, alive = std::weak_ptr<bool>(m_alive)](const DeviceWriteOutcome& result) {
                     if (alive.expired()) {
                         return;
                     }
                     QueueWriteResult(result);
                     m_waiting = false;
                     if (!m_posting && m_resume) {
                         m_resume();
                     }
                 });
    m_posting = false;
}

void Session::QueueWriteResult(const DeviceWriteOutcome& result) {
    if (!result.ok) {
        m_status.Push({ErrorCode::HardwareError, result.detail});
    }
}

}  // namespace scpi
