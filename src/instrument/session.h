// One client's instrument: its error queue, its choice of attenuator, and the execution of the
// commands of each line it sends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_selection.h"
#include "instrument/device_pool.h"
#include "instrument/instrument.h"
#include "instrument/status_registers.h"
#include "scpi/scpi_error.h"
#include "scpi/scpi_parser.h"
#include "sequence/engine.h"

namespace scpi {

class SequenceRun;

/// What a query of a value answers while nothing is known of it: before this server has written
/// one to the device, after a failed write or an unplugging, and while no device is chosen or
/// attached. SCPI's not-a-number.
inline constexpr const char* kNotANumber = "9.91E37";

class Session : public LineHandler {
public:
    /// `initial` is the server's choice (its --path, --serial or --index, or none for the only
    /// attached attenuator); DEVice:SELect replaces it for this session, with one attenuator or
    /// several that then move together. `version` is the fourth field of *IDN?.
    Session(DevicePool& pool, DeviceChoice initial, std::string version);
    /// A sequence still running is stopped at its next step boundary.
    ~Session() override;

    void TakeLine(std::string_view line) override;
    std::size_t RunCommands(std::size_t budget, std::string& response) override;
    bool LineUnfinished() const override { return m_next < m_units.size() || m_waiting; }
    bool Waiting() const override { return m_waiting; }
    void SetResume(std::function<void()> resume) override { m_resume = std::move(resume); }
    bool SequenceRunning() const override { return m_run != nullptr; }
    void ReportDiscardedLine(std::size_t limit) override;
    std::uint8_t StatusByte(bool messageAvailable) override;
    void DeviceClear() override;
    void ReportUnterminatedRead() override;
    void ReportInterruptedQuery() override;
    void SetPeer(std::string peer) override { m_peer = std::move(peer); }

    /// Takes `line` and runs all its commands: the response line without its LF, nullopt when
    /// the line asked nothing. For a pool without a completion post, whose writes are done
    /// before the next command runs.
    std::optional<std::string> HandleLine(std::string_view line);

private:
    // The handlers of scpi/command_table.h. Every known query answers; one whose execution
    // fails answers what it would while nothing is known, and queues why.
    std::string QueryIdentify(const Command& command);
    std::string QueryOperationComplete(const Command& command);
    std::string QueryEventStatusEnable(const Command& command);
    std::string QueryEventStatusRegister(const Command& command);
    std::string QueryServiceRequestEnable(const Command& command);
    std::string QueryStatusByte(const Command& command);
    std::string QuerySelfTest(const Command& command);
    std::string QueryErrorNext(const Command& command);
    std::string QueryErrorCount(const Command& command);
    std::string QueryErrorAll(const Command& command);
    std::string QueryVersion(const Command& command);
    std::string QueryLevel(const Command& command);
    std::string QueryStepCount(const Command& command);
    std::string QuerySwitching(const Command& command);
    std::string QueryDeviceList(const Command& command);
    std::string QueryDeviceSelect(const Command& command);
    std::string QueryDeviceSelectSerial(const Command& command);
    std::string QuerySweepStart(const Command& command);
    std::string QuerySweepStop(const Command& command);
    std::string QuerySweepStep(const Command& command);
    std::string QuerySweepDwell(const Command& command);
    std::string QuerySweepUpDown(const Command& command);
    std::string QuerySweepHold(const Command& command);
    std::string QueryListLevel(const Command& command);
    std::string QueryListDwell(const Command& command);
    std::string QueryMode(const Command& command);
    std::string QuerySequenceCount(const Command& command);
    std::string QuerySequenceIdle(const Command& command);
    std::string QuerySequenceSummary(const Command& command);
    std::string QueryOperationEvent(const Command& command);
    std::string QueryOperationCondition(const Command& command);
    std::string QueryOperationEnable(const Command& command);
    std::string QueryQuestionableEvent(const Command& command);
    std::string QueryQuestionableCondition(const Command& command);
    std::string QueryQuestionableEnable(const Command& command);
    std::string QueryOperationPositive(const Command& command);
    std::string QueryOperationNegative(const Command& command);
    std::string QueryQuestionablePositive(const Command& command);
    std::string QueryQuestionableNegative(const Command& command);
    std::string NoQuery(const Command& command);
    void SetReset(const Command& command);
    void SetClearStatus(const Command& command);
    void SetOperationComplete(const Command& command);
    void SetEventStatusEnable(const Command& command);
    void SetServiceRequestEnable(const Command& command);
    void SetWait(const Command& command);
    void SetTrigger(const Command& command);
    void SetOperationEnable(const Command& command);
    void SetQuestionableEnable(const Command& command);
    void SetOperationPositive(const Command& command);
    void SetOperationNegative(const Command& command);
    void SetQuestionablePositive(const Command& command);
    void SetQuestionableNegative(const Command& command);
    void SetStatusPreset(const Command& command);
    void SetLevel(const Command& command);
    void SetStepCount(const Command& command);
    void SetSwitching(const Command& command);
    void SetDeviceSelect(const Command& command);
    void SetDeviceSelectSerial(const Command& command);
    void SetSweepStart(const Command& command);
    void SetSweepStop(const Command& command);
    void SetSweepStep(const Command& command);
    void SetSweepDwell(const Command& command);
    void SetSweepUpDown(const Command& command);
    void SetSweepHold(const Command& command);
    void SetListLevel(const Command& command);
    void SetListDwell(const Command& command);
    void SetMode(const Command& command);
    void SetSequenceCount(const Command& command);
    void SetSequenceIdle(const Command& command);
    void SetInitiate(const Command& command);
    void SetAbort(const Command& command);
    void NoSet(const Command& command);

    /// Why a choice found no device, and the pool's device epoch when it did not: while the
    /// epoch stays, the answer stays, and no enumeration is needed to give it again.
    struct Miss {
        std::uint64_t epoch;
        std::string detail;
    };
    /// One chosen attenuator: its choice, its binding once made, its miss while it finds none.
    struct Member {
        DeviceChoice choice;
        std::unique_ptr<DeviceBinding> binding;
        std::optional<Miss> miss;
    };
    /// Every chosen device bound, or nullopt with why queued: -241 for the first that finds
    /// none, -221 while a sequence holds one.
    std::optional<std::vector<const DeviceBinding*>> BoundForLevel();
    /// A level command's write to every chosen attenuator, or to those found when several are
    /// chosen.
    void WriteChosen(Setting setting, int value);
    /// What the chosen attenuators were last written, one field of it: the common value, else
    /// (none chosen or found, one unknown, or they differ) kNotANumber.
    std::string QueryWritten(std::optional<int> (*field)(const WrittenState&));
    /// The chosen attenuators' paths or serial numbers, quoted and comma-separated.
    std::string QueryChosen(bool serial);
    /// Who a sequence's writes are from: "sequence <peer>".
    std::string SequenceOrigin() const;
    /// The sequence the settings make for the mode; nullopt with the error queued.
    std::optional<seq::Sequence> BuildSequence();
    /// On the loop, once the engine's thread has ended the run.
    void OnSequenceEnded(const seq::Checked<seq::RunResult>& result);

    std::string Query(const Command& command);
    void Set(const Command& command);
    void Select(const std::vector<DeviceChoice>& choices);

    /// The binding for the first chosen attenuator; null when none is chosen or found, with why
    /// queued when `queueError`.
    const DeviceBinding* Bound(bool queueError);
    /// The member's binding, made afresh when there is none or the device was unplugged. Null
    /// when its choice finds no device; `why` then says why.
    const DeviceBinding* Bound(Member& member, std::string& why);
    void QueueWriteResult(const DeviceWriteOutcome& result);
    /// Posts the write and waits for it: no further command runs until it is done.
    void StartWrite(const DeviceBinding& binding, Setting setting, int value);
    /// Posts one write to each binding and waits for them all; `missing` says why each chosen
    /// attenuator that was not found is left out.
    void StartWrites(const std::vector<const DeviceBinding*>& bindings, Setting setting, int value,
                     std::vector<std::string> missing);

    DevicePool& m_pool;
    /// The client's address:port, as the pool's write listener names who wrote.
    std::string m_peer;
    std::string m_version;
    /// The error queue and the status registers: every error of the session is pushed there.
    StatusRegisters m_status;
    /// The chosen attenuators, in the order named; empty after a DEVice:SELect that failed:
    /// nothing is chosen until the next one.
    std::vector<Member> m_chosen;

    // The line taken, its units still to run from m_next, and whether it has answered yet.
    std::vector<Unit> m_units;
    std::size_t m_next = 0;
    bool m_answered = false;

    // A command's write still under way, and whether it is being posted (a write that ends
    // before the post returns resumes nothing: RunCommands simply goes on).
    bool m_waiting = false;
    bool m_posting = false;
    std::function<void()> m_resume;
    // The settings of the sweep and list subsystems, kept per connection as the *RST state
    // leaves them.
    enum class Mode { Fixed, Sweep, List };
    struct SequenceSettings {
        int start = kMinLevel;
        int stop = kMaxLevel;
        int step = kDefaultSweepStep;
        int dwellMs = kDefaultDwellMs;
        bool upDown = false;
        int holdMs = 0;
        std::vector<int> levels;
        std::vector<int> dwellsMs{kDefaultDwellMs};
        Mode mode = Mode::Fixed;
        std::optional<unsigned> count = kDefaultSequenceCount;  ///< empty: INFinity
        int idleMs = 0;
    };
    SequenceSettings m_settings;

    /// The running sequence's hold on its device, on the loop; the engine's thread reaches it
    /// only through tasks posted to the loop, which find it gone once the run or the session
    /// has ended. Its destruction joins the engine's thread.
    std::shared_ptr<SequenceRun> m_run;
    /// The summary of the last run that ended.
    std::optional<seq::Summary> m_summary;
    /// A *OPC? or *WAI waits for the running sequence's end.
    bool m_waitingForSequence = false;
    /// A *OPC was given while the sequence ran: its end sets the operation-complete bit.
    bool m_operationCompletePending = false;

    /// Its completion runs only while the session lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace scpi
