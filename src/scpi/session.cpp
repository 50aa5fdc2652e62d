#include "scpi/session.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "base/text.h"
#include "device/device_path.h"
#include "scpi/choice_detail.h"
#include "scpi/scpi_text.h"
#include "sequence/clock.h"

namespace scpi {

namespace {

constexpr const char* kMaker = "Dravix";
constexpr const char* kDefaultModel = "Step attenuator";
constexpr const char* kNoReadablePath = "the chosen attenuator has no readable path";
constexpr const char* kNothingChosen =
    "no attenuator chosen since DEVice:SELect failed; choose one with DEVice:SELect \"<path>\"";

template <typename T>
std::string ValueOrNotANumber(const std::optional<T>& value) {
    return value ? std::to_string(static_cast<int>(*value)) : std::string(kNotANumber);
}

std::string DeviceList(const std::vector<AttachedAttenuator>& attached) {
    if (attached.empty()) {
        return QuotedString("");
    }
    std::string list;
    for (const AttachedAttenuator& device : attached) {
        if (!list.empty()) {
            list += ',';
        }
        list += std::to_string(device.index) + ',' + QuotedString(device.path.value_or("")) + ',' +
                QuotedString(device.serial.value_or("")) + ',' +
                QuotedString(device.product.value_or(""));
    }
    return list;
}

// STATus:OPERation's sweeping bit, as SCPI numbers the operation status register.
constexpr int kSweepingBit = 8;

std::string Seconds(std::chrono::nanoseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::chrono::duration<double>(time).count());
    return text;
}

}  // namespace

// The loop's side of a running sequence: its own bindings of the devices, one per column (so
// that DEVice:SELect during the run leaves the run where it was), the devices' claims, and the
// engine's stop flag.
struct Session::SequenceRun {
    SequenceRun(DevicePool& pool, std::vector<std::unique_ptr<DeviceBinding>> bindings,
                Session& session)
        : pool(pool), bindings(std::move(bindings)), session(session) {}
    ~SequenceRun() {
        stop->store(true);
        for (const auto& binding : bindings) {
            pool.ReleaseSequence(*binding);
        }
    }
    DevicePool& pool;
    std::vector<std::unique_ptr<DeviceBinding>> bindings;
    Session& session;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    /// Writes that failed because their device was gone, counted on the loop.
    std::size_t unpluggedWrites = 0;
};

namespace {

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
               std::size_t column, std::shared_ptr<const std::atomic<bool>> unplugged,
               std::shared_ptr<const Flags> unpluggedAny)
        : m_post(std::move(post)),
          m_run(std::move(run)),
          m_column(column),
          m_unplugged(std::move(unplugged)),
          m_unpluggedAny(std::move(unpluggedAny)) {}

    // The device event, when the server has one, tells before any write would.
    bool DeviceGone() override { return m_unplugged->load() || m_gone->load(); }

    void Write(int level, Done done) override { Post(level, {}, std::move(done)); }

    // The write goes to the loop at once and to the device's writer from there, which waits
    // for its time itself: the loop's turn and the engine's wake-up then come before the step's
    // time, not between it and the transfer.
    bool WriteAhead(int level, seq::TimePoint planned, seq::Clock& clock, Due due,
                    Done done) override {
        Post(
            level,
            [&clock, planned, due = std::move(due), any = m_unpluggedAny] {
                if (!due(Turn::Before)) {
                    return false;
                }
                clock.SleepUntil(planned);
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
        auto shared = std::make_shared<Done>(std::move(done));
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
                             [run, gone, shared, failed](const WriteResult& written) {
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
    std::size_t m_column;
    std::shared_ptr<const std::atomic<bool>> m_unplugged;
    std::shared_ptr<const Flags> m_unpluggedAny;
    std::shared_ptr<std::atomic<bool>> m_gone = std::make_shared<std::atomic<bool>>(false);
};

std::string Joined(const std::vector<std::string>& pieces, const char* separator) {
    std::string text;
    for (const std::string& piece : pieces) {
        if (!text.empty()) {
            text += separator;
        }
        text += piece;
    }
    return text;
}

// A sentence's detail as one of several joined by semicolons.
std::string WithoutFullStop(std::string text) {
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
std::optional<int> SwitchingOf(const WrittenState& written) {
    return written.switching ? std::optional<int>(*written.switching ? 1 : 0) : std::nullopt;
}

}  // namespace

Session::Session(DevicePool& pool, DeviceChoice initial, std::string version)
    : m_pool(pool), m_version(std::move(version)) {
    m_chosen.push_back({std::move(initial), nullptr, std::nullopt});
}

Session::~Session() = default;

std::string Session::SequenceOrigin() const {
    return m_peer.empty() ? "sequence" : "sequence " + m_peer;
}

void Session::TakeLine(std::string_view line) {
    m_units = ParseLine(line);
    m_next = 0;
    m_answered = false;
}

std::size_t Session::RunCommands(std::size_t budget, std::string& response) {
    std::size_t ran = 0;
    while (ran < budget && m_next < m_units.size() && !m_waiting) {
        const Unit& unit = m_units[m_next++];
        ++ran;
        if (const auto* error = std::get_if<Error>(&unit)) {
            m_status.Push(*error);
            continue;
        }
        const Command& command = std::get<Command>(unit);
        const bool waitsForSequence =
            (command.header == Header::OperationComplete && command.query) ||
            command.header == Header::Wait;
        if (waitsForSequence && m_run) {
            // *OPC?'s answer waits for the sequence's end, and *WAI holds the commands after it
            // until then; the commands after either wait with it. Once the run has ended, the
            // command runs again, and finds nothing pending.
            --m_next;
            m_waiting = true;
            m_waitingForSequence = true;
            break;
        }
        if (!command.query) {
            Set(command);
            continue;
        }
        if (m_answered) {
            response += ';';
        }
        response += Query(command);
        m_answered = true;
    }
    if (m_next == m_units.size() && !m_waiting) {
        if (m_answered) {
            response += '\n';
        }
        m_units.clear();
        m_next = 0;
        m_answered = false;
    }
    return ran;
}

std::uint8_t Session::StatusByte(bool messageAvailable) {
    return m_status.StatusByte(messageAvailable);
}

void Session::DeviceClear() {
    // A device clear leaves the device idle as to operation complete: a *OPC given before sets
    // nothing when the sequence ends.
    m_operationCompletePending = false;
    if (m_waitingForSequence) {
        // The *OPC? and the commands after it go unanswered; the sequence runs on.
        m_waitingForSequence = false;
        m_waiting = false;
    }
    // A write under way completes, and its command's result is queued as ever; nothing after it
    // on the line runs.
    m_units.resize(m_waiting ? m_next : 0);
    if (!m_waiting) {
        m_next = 0;
    }
    m_answered = false;
}

std::optional<std::string> Session::HandleLine(std::string_view line) {
    TakeLine(line);
    std::string response;
    RunCommands(m_units.size(), response);
    if (response.empty()) {
        return std::nullopt;
    }
    response.pop_back();
    return response;
}

void Session::ReportDiscardedLine(std::size_t limit) {
    m_status.Push({ErrorCode::InputBufferOverrun,
                   "line longer than " + std::to_string(limit) + " bytes discarded"});
}

void Session::ReportUnterminatedRead() {
    m_status.Push({ErrorCode::QueryUnterminated, "read with no response due"});
}

void Session::ReportInterruptedQuery() {
    m_status.Push({ErrorCode::QueryInterrupted, "unread response discarded"});
}

// The parser gives only the halves a row has, so NoSet and NoQuery are never reached.
std::string Session::Query(const Command& command) {
#define DRAVIX_SCPI_QUERY(header, form, parameter, min, max, set, query) &Session::query,
    static constexpr std::string (Session::*kQueries[])(const Command&) = {
        DRAVIX_SCPI_COMMANDS(DRAVIX_SCPI_QUERY)};
#undef DRAVIX_SCPI_QUERY
    if (command.answer) {
        return *command.answer;
    }
    return (this->*kQueries[static_cast<std::size_t>(command.header)])(command);
}

void Session::Set(const Command& command) {
#define DRAVIX_SCPI_SET(header, form, parameter, min, max, set, query) &Session::set,
    static constexpr void (Session::*kSets[])(const Command&) = {
        DRAVIX_SCPI_COMMANDS(DRAVIX_SCPI_SET)};
#undef DRAVIX_SCPI_SET
    (this->*kSets[static_cast<std::size_t>(command.header)])(command);
}

std::string Session::QueryIdentify(const Command&) {
    const DeviceBinding* binding = Bound(false);
    std::string model = kDefaultModel;
    std::string serial = "0";
    if (binding != nullptr) {
        const AttachedAttenuator& device = binding->Device();
        if (device.product && !device.product->empty()) {
            model = IdentificationField(*device.product);
        }
        serial = IdentificationField(device.serial && !device.serial->empty() ? *device.serial
                                                                              : binding->Path());
    }
    return std::string(kMaker) + ',' + model + ',' + serial + ',' + IdentificationField(m_version);
}

std::string Session::QueryOperationComplete(const Command&) {
    // Every write has completed, or failed, before the next command runs: a command after a
    // write waits for it. A running sequence holds the answer back until it has ended.
    return "1";
}

std::string Session::QueryErrorNext(const Command&) {
    return FormatError(m_status.Pop());
}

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
            continue;
        }
        const std::optional<int> value = field(m_pool.Written(*binding));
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

std::string Session::QueryDeviceList(const Command&) {
    return DeviceList(ListAttenuators());
}

std::string Session::QueryChosen(bool serial) {
    if (m_chosen.empty()) {
        m_status.Push({ErrorCode::HardwareMissing, kNothingChosen});
        return QuotedString("");
    }
    std::vector<std::string> answers;
    for (Member& member : m_chosen) {
        std::string why;
        const DeviceBinding* binding = Bound(member, why);
        if (binding == nullptr) {
            m_status.Push({ErrorCode::HardwareMissing, std::move(why)});
        }
        answers.push_back(QuotedString(binding == nullptr ? std::string()
                                       : serial           ? binding->Device().serial.value_or("")
                                                          : binding->Path()));
    }
    return Joined(answers, ",");
}

std::string Session::QueryDeviceSelect(const Command&) {
    return QueryChosen(false);
}

std::string Session::QueryDeviceSelectSerial(const Command&) {
    return QueryChosen(true);
}

std::string Session::NoQuery(const Command&) {
    return {};
}

void Session::SetReset(const Command&) {
    // The attenuator has no reset state that the server could know it returned to, so a reset
    // writes nothing; the session keeps its selection and its error queue. The sequence
    // settings return to their first values, and a running sequence stops at its next step
    // boundary, as ABORt stops it.
    m_settings = {};
    m_operationCompletePending = false;
    if (m_run) {
        m_run->stop->store(true);
    }
}

void Session::SetClearStatus(const Command&) {
    m_status.Clear();
    m_operationCompletePending = false;
}

void Session::SetOperationComplete(const Command&) {
    // Writes are done before the next command runs; the one operation that outlasts its command
    // is a sequence this connection started.
    if (m_run) {
        m_operationCompletePending = true;
    } else {
        m_status.SetEventStatus(event_status::kOperationComplete);
    }
}

void Session::SetEventStatusEnable(const Command& command) {
    m_status.SetEventStatusEnable(static_cast<std::uint8_t>(command.number));
}

void Session::SetServiceRequestEnable(const Command& command) {
    m_status.SetServiceRequestEnable(static_cast<std::uint8_t>(command.number));
}

void Session::SetWait(const Command&) {
    // RunCommands holds *WAI while the sequence runs; once here, nothing is pending.
}

void Session::SetTrigger(const Command& command) {
    SetInitiate(command);
}

void Session::SetOperationEnable(const Command& command) {
    m_status.operation.SetEnable(static_cast<std::uint16_t>(command.number));
}

void Session::SetQuestionableEnable(const Command& command) {
    m_status.questionable.SetEnable(static_cast<std::uint16_t>(command.number));
}

void Session::SetStatusPreset(const Command&) {
    m_status.Preset();
}

std::string Session::QueryEventStatusEnable(const Command&) {
    return std::to_string(m_status.EventStatusEnable());
}

std::string Session::QueryEventStatusRegister(const Command&) {
    return std::to_string(m_status.TakeEventStatus());
}

std::string Session::QueryServiceRequestEnable(const Command&) {
    return std::to_string(m_status.ServiceRequestEnable());
}

std::string Session::QueryStatusByte(const Command&) {
    // An answer of this line already waits in the response: the message is available.
    return std::to_string(m_status.StatusByte(m_answered));
}

std::string Session::QuerySelfTest(const Command&) {
    // The attenuator answers nothing, so nothing of its relays or levels can be tested; what can
    // be is that every chosen one is on the bus now, by a fresh enumeration. No report is written:
    // a test must leave the attenuation as it was.
    std::string detail = m_chosen.empty() ? kNothingChosen : "";
    for (Member& member : m_chosen) {
        std::string why;
        const DeviceBinding* binding = Bound(member, why);
        if (binding == nullptr) {
            detail = std::move(why);
        } else if (ChooseAttenuator(ListAttenuators(), {binding->Path(), {}, {}}).error !=
                   ChoiceError::None) {
            detail = binding->Path() + " is not attached";
        }
        if (!detail.empty()) {
            break;
        }
    }
    if (detail.empty()) {
        return "0";
    }
    m_status.Push({ErrorCode::SelfTestFailed, std::move(detail)});
    return "1";
}

std::string Session::QueryErrorCount(const Command&) {
    return std::to_string(m_status.Size());
}

std::string Session::QueryErrorAll(const Command&) {
    std::string all = FormatError(m_status.Pop());
    while (m_status.Size() != 0) {
        all += ',';
        all += FormatError(m_status.Pop());
    }
    return all;
}

std::string Session::QueryVersion(const Command&) {
    return "1999.0";
}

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

void Session::StartWrites(const std::vector<const DeviceBinding*>& bindings, Setting setting,
                          int value, std::vector<std::string> missing) {
    std::vector<std::string> paths;
    for (const DeviceBinding* binding : bindings) {
        paths.push_back(binding->Path());
    }
    auto finish = [this, missing = std::move(missing),
                   paths = std::move(paths)](const std::vector<WriteResult>& results) {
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
                hardware = hardware || !results[i].unplugged;
            }
        }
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
    if (bindings.empty()) {
        finish({});
        return;
    }
    m_waiting = true;
    m_posting = true;
    m_pool.WriteTogether(bindings, setting, value,
                         [this, alive = std::weak_ptr<bool>(m_alive),
                          finish = std::move(finish)](const std::vector<WriteResult>& results) {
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

void Session::StartWrite(const DeviceBinding& binding, Setting setting, int value) {
    m_waiting = true;
    m_posting = true;
    m_pool.Write(binding, setting, value,
                 [this, alive = std::weak_ptr<bool>(m_alive)](const WriteResult& result) {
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

void Session::SetDeviceSelect(const Command& command) {
    std::vector<DeviceChoice> choices;
    for (const std::string& path : command.texts) {
        choices.push_back({path, {}, {}});
    }
    Select(choices);
}

void Session::SetDeviceSelectSerial(const Command& command) {
    std::vector<DeviceChoice> choices;
    for (const std::string& serial : command.texts) {
        choices.push_back({{}, serial, {}});
    }
    Select(choices);
}

void Session::NoSet(const Command&) {}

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
    static constexpr const char* kModes[] = {"FIX", "SWE", "LIST"};
    return kModes[static_cast<int>(m_settings.mode)];
}

std::string Session::QuerySequenceCount(const Command&) {
    return m_settings.count ? std::to_string(*m_settings.count) : "INF";
}

std::string Session::QuerySequenceIdle(const Command&) {
    return MillisecondsAsSeconds(m_settings.idleMs);
}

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

std::string Session::QueryOperationEvent(const Command&) {
    return std::to_string(m_status.operation.TakeEvents());
}

std::string Session::QueryOperationCondition(const Command&) {
    // The attenuator sweeps whoever drives it: a sequence from another connection on one of
    // this connection's attenuators sets the bit too (its events stay that connection's).
    std::uint16_t condition = m_status.operation.Condition();
    for (Member& member : m_chosen) {
        std::string why;
        const DeviceBinding* binding = Bound(member, why);
        if (binding != nullptr && m_pool.SequenceRunning(*binding)) {
            condition |= kSweepingBit;
        }
    }
    return std::to_string(condition);
}

std::string Session::QueryOperationEnable(const Command&) {
    return std::to_string(m_status.operation.Enable());
}

void Session::SetOperationPositive(const Command& command) {
    m_status.operation.SetPositiveTransitions(static_cast<std::uint16_t>(command.number));
}
void Session::SetOperationNegative(const Command& command) {
    m_status.operation.SetNegativeTransitions(static_cast<std::uint16_t>(command.number));
}
void Session::SetQuestionablePositive(const Command& command) {
    m_status.questionable.SetPositiveTransitions(static_cast<std::uint16_t>(command.number));
}
void Session::SetQuestionableNegative(const Command& command) {
    m_status.questionable.SetNegativeTransitions(static_cast<std::uint16_t>(command.number));
}
std::string Session::QueryOperationPositive(const Command&) {
    return std::to_string(m_status.operation.PositiveTransitions());
}
std::string Session::QueryOperationNegative(const Command&) {
    return std::to_string(m_status.operation.NegativeTransitions());
}
std::string Session::QueryQuestionablePositive(const Command&) {
    return std::to_string(m_status.questionable.PositiveTransitions());
}
std::string Session::QueryQuestionableNegative(const Command&) {
    return std::to_string(m_status.questionable.NegativeTransitions());
}

// This instrument has nothing questionable to report: the attenuator measures and answers
// nothing, and a level the server does not know is answered as 9.91E37 by its own query. The
// register is there for clients that read it, and stays 0.
std::string Session::QueryQuestionableEvent(const Command&) {
    return std::to_string(m_status.questionable.TakeEvents());
}

std::string Session::QueryQuestionableCondition(const Command&) {
    return std::to_string(m_status.questionable.Condition());
}

std::string Session::QueryQuestionableEnable(const Command&) {
    return std::to_string(m_status.questionable.Enable());
}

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
    m_settings.count = command.infinity
                           ? std::nullopt
                           : std::optional<unsigned>(static_cast<unsigned>(command.number));
}
void Session::SetSequenceIdle(const Command& command) {
    m_settings.idleMs = command.number;
}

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

void Session::SetInitiate(const Command&) {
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
        std::unique_ptr<DeviceBinding> binding = m_pool.Bind(one->Device(), SequenceOrigin());
        if (!binding || !m_pool.ClaimForSequence(*binding)) {
            for (const auto& claimed : bindings) {
                m_pool.ReleaseSequence(*claimed);
            }
            m_status.Push(
                {ErrorCode::ExecutionError, "the sequence could not hold " + one->Path()});
            return;
        }
        bindings.push_back(std::move(binding));
    }
    auto run = std::make_shared<SequenceRun>(m_pool, std::move(bindings), *this);
    seq::RunOptions options;
    options.repetition = {m_settings.count, seq::Milliseconds(m_settings.idleMs)};
    options.stop = run->stop.get();
    // A run until stopped keeps no records: its summary is all that is asked of it.
    options.keepRecords = false;
    // The engine sleeps between steps, so it has a thread of its own; it outlives the session
    // when the connection closes mid-step, and reaches the loop only through posted tasks.
    std::vector<std::shared_ptr<const std::atomic<bool>>> unplugged;
    for (const auto& binding : run->bindings) {
        unplugged.push_back(binding->UnpluggedFlag());
    }
    std::thread([post, weak = std::weak_ptr<SequenceRun>(run), stop = run->stop,
                 unplugged = std::move(unplugged), sequence = std::move(*sequence),
                 options]() mutable {
        const auto unpluggedAny = std::make_shared<const LoopTarget<SequenceRun>::Flags>(
            unplugged.begin(), unplugged.end());
        std::vector<std::unique_ptr<LoopTarget<SequenceRun>>> columnTargets;
        std::vector<seq::Target*> targets;
        for (std::size_t column = 0; column < unplugged.size(); ++column) {
            columnTargets.push_back(std::make_unique<LoopTarget<SequenceRun>>(
                post, weak, column, unplugged[column], unpluggedAny));
            targets.push_back(columnTargets.back().get());
        }
        options.stop = stop.get();
        seq::SteadyClock clock;
        auto result = std::make_shared<seq::Checked<seq::RunResult>>(
            seq::Run(sequence, targets, clock, options));
        post([weak, result] {
            // No hold on the run while its end is handled: the session lets go of it there,
            // freeing the device before the commands waiting for the end run.
            Session* session = nullptr;
            if (const std::shared_ptr<SequenceRun> held = weak.lock()) {
                session = &held->session;
            }
            if (session != nullptr) {
                session->OnSequenceEnded(*result);
            }
        });
    }).detach();
    m_run = std::move(run);
    m_status.operation.SetCondition(kSweepingBit);
}

void Session::SetAbort(const Command&) {
    if (m_run) {
        m_run->stop->store(true);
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
        for (const std::size_t column : summary.unplugged) {
            m_status.Push({ErrorCode::HardwareMissing,
                           paths[column] + " was unplugged; the sequence stopped after " +
                               std::to_string(summary.steps) + " steps"});
        }
        // The writes that met an unplugging are told by its -241.
        const std::size_t failures =
            summary.failures - std::min(summary.failures, m_run->unpluggedWrites);
        if (failures != 0) {
            m_status.Push(
                {ErrorCode::HardwareError, std::to_string(failures) + " of the sequence's " +
                                               std::to_string(summary.writes) + " writes to " +
                                               Joined(paths, ", ") + " failed"});
        }
    }
    m_run.reset();
    m_status.operation.SetCondition(0);
    if (m_operationCompletePending) {
        m_operationCompletePending = false;
        m_status.SetEventStatus(event_status::kOperationComplete);
    }
    if (m_waitingForSequence) {
        m_waitingForSequence = false;
        m_waiting = false;
        if (m_resume) {
            m_resume();
        }
    }
}

void Session::Select(const std::vector<DeviceChoice>& given) {
    // A failed choice leaves nothing chosen, so that the commands after it on the line cannot
    // reach the devices chosen before. The old bindings go only after the new ones are made, so
    // that choosing the same device again keeps it open.
    const std::vector<Member> previous = std::move(m_chosen);
    m_chosen.clear();
    for (const DeviceChoice& choice : given) {
        // A path holding a zero byte names no device: the library's paths end at their first
        // zero.
        const bool zero = (choice.path && choice.path->find('\0') != std::string::npos) ||
                          (choice.serial && choice.serial->find('\0') != std::string::npos);
        if (zero) {
            m_status.Push({ErrorCode::HardwareMissing, "no such device"});
            return;
        }
    }
    // An alias stands for its serial number: naming both is naming one attenuator twice. An
    // attached attenuator's serial number is never taken for an alias spelt like it.
    const std::vector<AttachedAttenuator> attached = ListAttenuators();
    std::vector<DeviceChoice> choices;
    for (const DeviceChoice& choice : given) {
        choices.push_back(ResolveAlias(choice, m_pool.Aliases(), attached));
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const bool same = choices[i].path
                                  ? DevicePathsEqual(MultiByteToWide(choices[i].path->c_str()),
                                                     MultiByteToWide(choices[j].path->c_str()))
                                  : choices[i].serial == choices[j].serial;
            if (same) {
                m_status.Push({ErrorCode::IllegalParameterValue,
                               (choices[j].path ? *choices[j].path : *choices[j].serial) +
                                   " is named twice; each attenuator is chosen once"});
                return;
            }
        }
    }
    std::vector<Member> chosen;
    for (const DeviceChoice& choice : choices) {
        const ChoiceResult found = ChooseAttenuator(attached, choice);
        if (found.error != ChoiceError::None) {
            m_status.Push({ErrorCode::HardwareMissing, ChoiceDetail(found, choice)});
            return;
        }
        std::unique_ptr<DeviceBinding> binding = m_pool.Bind(found.device, m_peer);
        if (!binding) {
            m_status.Push({ErrorCode::HardwareMissing, kNoReadablePath});
            return;
        }
        chosen.push_back({choice, std::move(binding), std::nullopt});
    }
    m_chosen = std::move(chosen);
}

const DeviceBinding* Session::Bound(bool queueError) {
    std::string why = kNothingChosen;
    const DeviceBinding* binding = m_chosen.empty() ? nullptr : Bound(m_chosen.front(), why);
    if (binding == nullptr && queueError) {
        m_status.Push({ErrorCode::HardwareMissing, std::move(why)});
    }
    return binding;
}

const DeviceBinding* Session::Bound(Member& member, std::string& why) {
    if (member.binding && member.binding->Current()) {
        return member.binding.get();
    }
    member.binding.reset();
    if (!member.miss || m_pool.DeviceEpoch() != member.miss->epoch) {
        std::string detail;
        const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), member.choice);
        if (chosen.error != ChoiceError::None) {
            detail = ChoiceDetail(chosen, member.choice);
        } else {
            member.binding = m_pool.Bind(chosen.device, m_peer);
            if (member.binding) {
                member.miss.reset();
                return member.binding.get();
            }
            detail = kNoReadablePath;
        }
        const std::optional<std::uint64_t> epoch = m_pool.DeviceEpoch();
        member.miss = epoch ? std::optional<Miss>(Miss{*epoch, detail}) : std::nullopt;
        why = std::move(detail);
        return nullptr;
    }
    why = member.miss->detail;
    return nullptr;
}

void Session::QueueWriteResult(const WriteResult& result) {
    if (!result.ok) {
        m_status.Push({ErrorCode::HardwareError, result.detail});
    }
}

}  // namespace scpi
