#include "scpi/session.h"

#include <atomic>
#include <cstdio>
#include <thread>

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

std::string MillisecondsAsSeconds(int milliseconds) {
    return Seconds(std::chrono::milliseconds(milliseconds));
}

}  // namespace

// The loop's side of a running sequence: its own binding of the device (so that DEVice:SELect
// during the run leaves the run where it was), the device's claim, and the engine's stop flag.
struct Session::SequenceRun {
    SequenceRun(DevicePool& pool, std::unique_ptr<DeviceBinding> binding, Session& session)
        : pool(pool), binding(std::move(binding)), session(session) {}
    ~SequenceRun() {
        stop->store(true);
        pool.ReleaseSequence(*binding);
    }
    DevicePool& pool;
    std::unique_ptr<DeviceBinding> binding;
    Session& session;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
};

namespace {

// An attenuator column of the engine: each write goes to the loop, which writes it through the
// pool (the device's writer thread) as a level command would, so that the pool's bookkeeping
// (opening, what was written, unplugging) stays on the loop alone.
template <class Run>
class LoopTarget : public seq::Target {
public:
    LoopTarget(std::function<bool(std::function<void()>)> post, std::weak_ptr<Run> run)
        : m_post(std::move(post)), m_run(std::move(run)) {}

    void Write(int level, Done done) override {
        auto failed = [](const Done& done) {
            seq::WriteResult result;
            result.start = result.end = std::chrono::steady_clock::now();
            done(result);
        };
        auto shared = std::make_shared<Done>(std::move(done));
        const bool posted = m_post([run = m_run, level, shared, failed] {
            const std::shared_ptr<Run> held = run.lock();
            if (!held) {
                failed(*shared);  // the run was aborted by its connection's end
                return;
            }
            held->pool.Write(*held->binding, Setting::Level, level,
                             [shared, failed](const WriteResult& written) {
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

private:
    std::function<bool(std::function<void()>)> m_post;
    std::weak_ptr<Run> m_run;
};

}  // namespace

Session::Session(DevicePool& pool, DeviceChoice initial, std::string version)
    : m_pool(pool), m_choice(std::move(initial)), m_version(std::move(version)) {}

Session::~Session() = default;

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
            m_errors.Push(*error);
            continue;
        }
        const Command& command = std::get<Command>(unit);
        if (!command.query) {
            Set(command);
            continue;
        }
        if (command.header == Header::OperationComplete && m_run) {
            // The answer waits for the sequence's end; the commands after it wait with it.
            --m_next;
            m_waiting = true;
            m_waitingForSequence = true;
            break;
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
    constexpr std::uint8_t kErrorQueueNotEmpty = 4;
    constexpr std::uint8_t kMessageAvailable = 16;
    return static_cast<std::uint8_t>((m_errors.Size() != 0 ? kErrorQueueNotEmpty : 0) |
                                     (messageAvailable ? kMessageAvailable : 0));
}

void Session::DeviceClear() {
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
    m_errors.Push({ErrorCode::InputBufferOverrun,
                   "line longer than " + std::to_string(limit) + " bytes discarded"});
}

void Session::ReportUnterminatedRead() {
    m_errors.Push({ErrorCode::QueryUnterminated, "read with no response due"});
}

void Session::ReportInterruptedQuery() {
    m_errors.Push({ErrorCode::QueryInterrupted, "unread response discarded"});
}

// The parser gives only the halves a row has, so NoSet and NoQuery are never reached.
std::string Session::Query(const Command& command) {
#define DRAVIX_SCPI_QUERY(header, form, parameter, min, max, set, query) &Session::query,
    static constexpr std::string (Session::*kQueries[])(const Command&) = {
        DRAVIX_SCPI_COMMANDS(DRAVIX_SCPI_QUERY)};
#undef DRAVIX_SCPI_QUERY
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
    return FormatError(m_errors.Pop());
}

std::optional<WrittenState> Session::Written() {
    const DeviceBinding* binding = Bound(true);
    if (binding == nullptr) {
        return std::nullopt;
    }
    return m_pool.Written(*binding);
}

std::string Session::QueryLevel(const Command&) {
    const auto written = Written();
    return written ? ValueOrNotANumber(written->level) : kNotANumber;
}

std::string Session::QueryStepCount(const Command&) {
    const auto written = Written();
    return written ? ValueOrNotANumber(written->stepCount) : kNotANumber;
}

std::string Session::QuerySwitching(const Command&) {
    const auto written = Written();
    return written ? ValueOrNotANumber(written->switching) : kNotANumber;
}

std::string Session::QueryDeviceList(const Command&) {
    return DeviceList(ListAttenuators());
}

std::string Session::QueryDeviceSelect(const Command&) {
    const DeviceBinding* binding = Bound(true);
    return QuotedString(binding == nullptr ? std::string() : binding->Path());
}

std::string Session::QueryDeviceSelectSerial(const Command&) {
    const DeviceBinding* binding = Bound(true);
    return QuotedString(binding == nullptr ? std::string() : binding->Device().serial.value_or(""));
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
    if (m_run) {
        m_run->stop->store(true);
    }
}

void Session::SetClearStatus(const Command&) {
    m_errors.Clear();
}

const DeviceBinding* Session::BoundForLevel() {
    const DeviceBinding* binding = Bound(true);
    if (binding != nullptr && m_pool.SequenceRunning(*binding)) {
        // The sequence's own connection too: a level between its steps would be overwritten at
        // the next one, unasked. ABORt ends the run first.
        m_errors.Push({ErrorCode::SettingsConflict, "a sequence is running on " + binding->Path()});
        return nullptr;
    }
    return binding;
}

void Session::SetLevel(const Command& command) {
    if (const DeviceBinding* binding = BoundForLevel()) {
        StartWrite(*binding, Setting::Level, command.number);
    }
}

void Session::SetStepCount(const Command& command) {
    if (const DeviceBinding* binding = BoundForLevel()) {
        StartWrite(*binding, Setting::StepCount, command.number);
    }
}

void Session::SetSwitching(const Command& command) {
    if (const DeviceBinding* binding = BoundForLevel()) {
        StartWrite(*binding, Setting::Switching, command.number != 0 ? 1 : 0);
    }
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
    Select({command.text, {}, {}});
}

void Session::SetDeviceSelectSerial(const Command& command) {
    Select({{}, command.text, {}});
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

std::string Session::QueryOperationCondition(const Command&) {
    return std::to_string(m_run ? kSweepingBit : 0);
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
        m_errors.Push({ErrorCode::SettingsConflict,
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
            m_errors.Push({ErrorCode::SettingsConflict, "LIST:LEVel is empty"});
            return std::nullopt;
        }
        if (m_settings.dwellsMs.size() != 1 &&
            m_settings.dwellsMs.size() != m_settings.levels.size()) {
            m_errors.Push({ErrorCode::SettingsConflict,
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
        m_errors.Push({ErrorCode::SettingsConflict, built.error});
        return std::nullopt;
    }
    return std::move(*built.value);
}

void Session::SetInitiate(const Command&) {
    if (m_run) {
        m_errors.Push({ErrorCode::SettingsConflict, "a sequence is running on this connection"});
        return;
    }
    const DeviceBinding* bound = BoundForLevel();
    if (bound == nullptr) {
        return;
    }
    std::optional<seq::Sequence> sequence = BuildSequence();
    if (!sequence) {
        return;
    }
    if (!m_pool.HasLoop()) {
        // The engine's writes and its end come back through the server's loop.
        m_errors.Push({ErrorCode::ExecutionError, "sequences run only under the server's loop"});
        return;
    }
    const auto post = m_pool.LoopPost();
    std::unique_ptr<DeviceBinding> binding = m_pool.Bind(bound->Device());
    if (!binding || !m_pool.ClaimForSequence(*binding)) {
        m_errors.Push({ErrorCode::ExecutionError, "the sequence could not hold " + bound->Path()});
        return;
    }
    auto run = std::make_shared<SequenceRun>(m_pool, std::move(binding), *this);
    seq::RunOptions options;
    options.repetition = {m_settings.count, seq::Milliseconds(m_settings.idleMs)};
    options.stop = run->stop.get();
    // A run until stopped keeps no records: its summary is all that is asked of it.
    options.keepRecords = false;
    // The engine sleeps between steps, so it has a thread of its own; it outlives the session
    // when the connection closes mid-step, and reaches the loop only through posted tasks.
    std::thread([post, weak = std::weak_ptr<SequenceRun>(run), stop = run->stop,
                 sequence = std::move(*sequence), options]() mutable {
        LoopTarget<SequenceRun> target(post, weak);
        seq::Target* const targets[] = {&target};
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
        m_errors.Push({ErrorCode::ExecutionError, result.error});
    }
    if (result && result.value->summary.failures != 0) {
        m_errors.Push({ErrorCode::HardwareError,
                       std::to_string(result.value->summary.failures) + " of the sequence's " +
                           std::to_string(result.value->summary.writes) + " writes to " +
                           m_run->binding->Path() + " failed"});
    }
    m_run.reset();
    if (m_waitingForSequence) {
        m_waitingForSequence = false;
        m_waiting = false;
        if (m_resume) {
            m_resume();
        }
    }
}

void Session::Select(const DeviceChoice& given) {
    // A failed choice leaves nothing chosen, so that the commands after it on the line cannot
    // reach the device chosen before. The old binding goes only after the new one is made, so
    // that choosing the same device again keeps it open.
    const std::unique_ptr<DeviceBinding> previous = std::move(m_binding);
    m_choice.reset();
    m_miss.reset();
    // A path holding a zero byte names no device: the library's paths end at their first zero.
    const bool zero = (given.path && given.path->find('\0') != std::string::npos) ||
                      (given.serial && given.serial->find('\0') != std::string::npos);
    if (zero) {
        m_errors.Push({ErrorCode::HardwareMissing, "no such device"});
        return;
    }
    const DeviceChoice choice = ResolveAlias(given, m_pool.Aliases());
    const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), choice);
    if (chosen.error != ChoiceError::None) {
        m_errors.Push({ErrorCode::HardwareMissing, ChoiceDetail(chosen, choice)});
        return;
    }
    std::unique_ptr<DeviceBinding> binding = m_pool.Bind(chosen.device);
    if (!binding) {
        m_errors.Push({ErrorCode::HardwareMissing, kNoReadablePath});
        return;
    }
    m_choice = choice;
    m_binding = std::move(binding);
}

const DeviceBinding* Session::Bound(bool queueError) {
    if (m_binding && m_binding->Current()) {
        return m_binding.get();
    }
    m_binding.reset();
    if (!m_miss || m_pool.DeviceEpoch() != m_miss->epoch) {
        std::string detail;
        if (!m_choice) {
            detail = kNothingChosen;
        } else {
            const ChoiceResult chosen = ChooseAttenuator(ListAttenuators(), *m_choice);
            if (chosen.error != ChoiceError::None) {
                detail = ChoiceDetail(chosen, *m_choice);
            } else {
                m_binding = m_pool.Bind(chosen.device);
                if (m_binding) {
                    m_miss.reset();
                    return m_binding.get();
                }
                detail = kNoReadablePath;
            }
        }
        const std::optional<std::uint64_t> epoch = m_pool.DeviceEpoch();
        m_miss = epoch ? std::optional<Miss>(Miss{*epoch, detail}) : std::nullopt;
        if (queueError) {
            m_errors.Push({ErrorCode::HardwareMissing, std::move(detail)});
        }
        return nullptr;
    }
    if (queueError) {
        m_errors.Push({ErrorCode::HardwareMissing, m_miss->detail});
    }
    return nullptr;
}

void Session::QueueWriteResult(const WriteResult& result) {
    if (!result.ok) {
        m_errors.Push({ErrorCode::HardwareError, result.detail});
    }
}

}  // namespace scpi
