// One client's instrument: its error queue, its choice of attenuator, and the execution of the
// commands of each line it sends.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/device_selection.h"
#include "scpi/device_pool.h"
#include "scpi/instrument.h"
#include "scpi/scpi_error.h"
#include "scpi/scpi_parser.h"

namespace scpi {

/// What a query of a value answers before this server has written one to the device, or after
/// a failed write or an unplugging made it unknown: SCPI's not-a-number.
inline constexpr const char* kNotANumber = "9.91E37";

class Session : public LineHandler {
public:
    /// `initial` is the server's choice (its --path, --serial or --index, or none for the only
    /// attached attenuator); DEVice:SELect replaces it for this session. `version` is the
    /// fourth field of *IDN?.
    Session(DevicePool& pool, DeviceChoice initial, std::string version);

    /// A query whose execution fails answers nothing and queues its error.
    std::optional<std::string> HandleLine(std::string_view line) override;

    void ReportDiscardedLine(std::size_t limit) override;

private:
    std::optional<std::string> Execute(const Command& command);
    std::optional<std::string> Query(const Command& command);
    void Set(const Command& command);
    void Select(const DeviceChoice& choice);

    /// The binding for the session's choice, made afresh when there is none or the device was
    /// unplugged. Null when the choice finds no device; `queueError` then queues why.
    const DeviceBinding* Bound(bool queueError);
    void QueueWriteResult(const WriteResult& result);

    DevicePool& m_pool;
    DeviceChoice m_choice;
    std::string m_version;
    ErrorQueue m_errors;
    std::unique_ptr<DeviceBinding> m_binding;
};

}  // namespace scpi
