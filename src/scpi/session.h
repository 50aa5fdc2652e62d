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
#include "scpi/device_pool.h"
#include "scpi/instrument.h"
#include "scpi/scpi_error.h"
#include "scpi/scpi_parser.h"

namespace scpi {

/// What a query of a value answers while nothing is known of it: before this server has written
/// one to the device, after a failed write or an unplugging, and while no device is chosen or
/// attached. SCPI's not-a-number.
inline constexpr const char* kNotANumber = "9.91E37";

class Session : public LineHandler {
public:
    /// `initial` is the server's choice (its --path, --serial or --index, or none for the only
    /// attached attenuator); DEVice:SELect replaces it for this session. `version` is the
    /// fourth field of *IDN?.
    Session(DevicePool& pool, DeviceChoice initial, std::string version);

    void TakeLine(std::string_view line) override;
    std::size_t RunCommands(std::size_t budget, std::string& response) override;
    bool LineUnfinished() const override { return m_next < m_units.size() || m_waiting; }
    bool Waiting() const override { return m_waiting; }
    void SetResume(std::function<void()> resume) override { m_resume = std::move(resume); }
    void ReportDiscardedLine(std::size_t limit) override;

    /// Takes `line` and runs all its commands: the response line without its LF, nullopt when
    /// the line asked nothing. For a pool without a completion post, whose writes are done
    /// before the next command runs.
    std::optional<std::string> HandleLine(std::string_view line);

private:
    // The handlers of scpi/command_table.h. Every known query answers; one whose execution
    // fails answers what it would while nothing is known, and queues why.
    std::string QueryIdentify(const Command& command);
    std::string QueryOperationComplete(const Command& command);
    std::string QueryErrorNext(const Command& command);
    std::string QueryLevel(const Command& command);
    std::string QueryStepCount(const Command& command);
    std::string QuerySwitching(const Command& command);
    std::string QueryDeviceList(const Command& command);
    std::string QueryDeviceSelect(const Command& command);
    std::string QueryDeviceSelectSerial(const Command& command);
    std::string NoQuery(const Command& command);
    void SetReset(const Command& command);
    void SetClearStatus(const Command& command);
    void SetLevel(const Command& command);
    void SetStepCount(const Command& command);
    void SetSwitching(const Command& command);
    void SetDeviceSelect(const Command& command);
    void SetDeviceSelectSerial(const Command& command);
    void NoSet(const Command& command);

    std::string Query(const Command& command);
    void Set(const Command& command);
    void Select(const DeviceChoice& choice);
    /// What the server last wrote to the bound attenuator; null when none is bound, with why
    /// queued.
    std::optional<WrittenState> Written();

    /// The binding for the session's choice, made afresh when there is none or the device was
    /// unplugged. Null when the choice finds no device; `queueError` then queues why.
    const DeviceBinding* Bound(bool queueError);
    void QueueWriteResult(const WriteResult& result);
    /// Posts the write and waits for it: no further command runs until it is done.
    void StartWrite(const DeviceBinding& binding, Setting setting, int value);

    DevicePool& m_pool;
    /// Nullopt after a DEVice:SELect that failed: nothing is chosen until the next one.
    std::optional<DeviceChoice> m_choice;
    std::string m_version;
    ErrorQueue m_errors;
    std::unique_ptr<DeviceBinding> m_binding;
    /// Why the choice found no device, and the pool's device epoch when it did not: while the
    /// epoch stays, the answer stays, and no enumeration is needed to give it again.
    struct Miss {
        std::uint64_t epoch;
        std::string detail;
    };
    std::optional<Miss> m_miss;

    // The line taken, its units still to run from m_next, and whether it has answered yet.
    std::vector<Unit> m_units;
    std::size_t m_next = 0;
    bool m_answered = false;

    // A command's write still under way, and whether it is being posted (a write that ends
    // before the post returns resumes nothing: RunCommands simply goes on).
    bool m_waiting = false;
    bool m_posting = false;
    std::function<void()> m_resume;
    /// Its completion runs only while the session lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace scpi
