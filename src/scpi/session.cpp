#include "scpi/session.h"

#include "scpi/scpi_text.h"

namespace scpi {

namespace {

constexpr const char* kMaker = "Dravix";
constexpr const char* kDefaultModel = "Step attenuator";
constexpr const char* kNoReadablePath = "the chosen attenuator has no readable path";
constexpr const char* kNothingChosen =
    "no attenuator chosen since DEVice:SELect failed; choose one with DEVice:SELect \"<path>\"";

// Why a choice found no device, for the error queue. The choice's own message speaks of the
// command line's options and lists the attached devices beneath for a terminal; here only its
// first line serves, and an ambiguity names the SCPI commands that resolve it.
std::string ChoiceDetail(const ChoiceResult& chosen) {
    if (chosen.error == ChoiceError::Ambiguous) {
        return "more than one attenuator matches; choose one with DEVice:SELect \"<path>\"";
    }
    return chosen.message.substr(0, chosen.message.find('\n'));
}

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
    while (ran < budget && m_next < m_units.size()) {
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
    if (m_next == m_units.size()) {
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

std::string Session::Query(const Command& command) {
    switch (command.header) {
        case Header::Identify: {
            const DeviceBinding* binding = Bound(false);
            std::string model = kDefaultModel;
            std::string serial = "0";
            if (binding != nullptr) {
                const AttachedAttenuator& device = binding->Device();
                if (device.product && !device.product->empty()) {
                    model = IdentificationField(*device.product);
                }
                serial = IdentificationField(
                    device.serial && !device.serial->empty() ? *device.serial : binding->Path());
            }
            return std::string(kMaker) + ',' + model + ',' + serial + ',' +
                   IdentificationField(m_version);
        }
        case Header::OperationComplete:
            // Every write has completed, or failed, before the next command runs.
            return "1";
        case Header::ErrorNext:
            return FormatError(m_errors.Pop());
        case Header::DeviceList:
            return DeviceList(ListAttenuators());
        case Header::DeviceSelect:
        case Header::DeviceSelectSerial: {
            const DeviceBinding* binding = Bound(true);
            if (binding == nullptr) {
                return QuotedString("");
            }
            return QuotedString(command.header == Header::DeviceSelect
                                    ? binding->Path()
                                    : binding->Device().serial.value_or(""));
        }
        case Header::Attenuation:
        case Header::StepCount:
        case Header::Switching: {
            const DeviceBinding* binding = Bound(true);
            if (binding == nullptr) {
                return kNotANumber;
            }
            const WrittenState written = m_pool.Written(*binding);
            if (command.header == Header::Attenuation) {
                return ValueOrNotANumber(written.level);
            }
            if (command.header == Header::StepCount) {
                return ValueOrNotANumber(written.stepCount);
            }
            return ValueOrNotANumber(written.switching);
        }
        case Header::Reset:
        case Header::ClearStatus:
            break;
    }
    return {};  // the parser gives no query of a command that has none
}

void Session::Set(const Command& command) {
    switch (command.header) {
        case Header::Reset:
            // The attenuator has no reset state that the server could know it returned to, so
            // a reset writes nothing; the session keeps its selection and its error queue.
            return;
        case Header::ClearStatus:
            m_errors.Clear();
            return;
        case Header::DeviceSelect:
            Select({command.text, {}, {}});
            return;
        case Header::DeviceSelectSerial:
            Select({{}, command.text, {}});
            return;
        case Header::Attenuation:
        case Header::StepCount:
        case Header::Switching: {
            const DeviceBinding* binding = Bound(true);
            if (binding == nullptr) {
                return;
            }
            if (command.header == Header::Attenuation) {
                QueueWriteResult(m_pool.WriteLevel(*binding, command.number));
            } else if (command.header == Header::StepCount) {
                QueueWriteResult(m_pool.WriteStepCount(*binding, command.number));
            } else {
                QueueWriteResult(m_pool.WriteSwitching(*binding, command.number != 0));
            }
            return;
        }
        case Header::Identify:
        case Header::OperationComplete:
        case Header::ErrorNext:
        case Header::DeviceList:
            return;
    }
}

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
    const ChoiceResult chosen = zero ? ChoiceResult{ChoiceError::NotFound, {}, "no such device"}
                                     : ChooseAttenuator(ListAttenuators(), choice);
    if (chosen.error != ChoiceError::None) {
        m_errors.Push({ErrorCode::HardwareMissing, ChoiceDetail(chosen)});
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
                detail = ChoiceDetail(chosen);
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
