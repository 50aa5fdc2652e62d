#include "scpi/session.h"

#include "scpi/choice_detail.h"
#include "scpi/scpi_text.h"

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

}  // namespace

Session::Session(DevicePool& pool, DeviceChoice initial, std::string version)
    : m_pool(pool), m_choice(std::move(initial)), m_version(std::move(version)) {}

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
    // write waits for it.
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
    // writes nothing; the session keeps its selection and its error queue.
}

void Session::SetClearStatus(const Command&) {
    m_errors.Clear();
}

void Session::SetLevel(const Command& command) {
    if (const DeviceBinding* binding = Bound(true)) {
        StartWrite(*binding, Setting::Level, command.number);
    }
}

void Session::SetStepCount(const Command& command) {
    if (const DeviceBinding* binding = Bound(true)) {
        StartWrite(*binding, Setting::StepCount, command.number);
    }
}

void Session::SetSwitching(const Command& command) {
    if (const DeviceBinding* binding = Bound(true)) {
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

void Session::Select(const DeviceChoice& choice) {
    // A failed choice leaves nothing chosen, so that the commands after it on the line cannot
    // reach the device chosen before. The old binding goes only after the new one is made, so
    // that choosing the same device again keeps it open.
    const std::unique_ptr<DeviceBinding> previous = std::move(m_binding);
    m_choice.reset();
    m_miss.reset();
    // A path holding a zero byte names no device: the library's paths end at their first zero.
    const bool zero = (choice.path && choice.path->find('\0') != std::string::npos) ||
                      (choice.serial && choice.serial->find('\0') != std::string::npos);
    if (zero) {
        m_errors.Push({ErrorCode::HardwareMissing, "no such device"});
        return;
    }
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
