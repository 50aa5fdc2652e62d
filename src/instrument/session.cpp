#include "instrument/session.h"

#include <algorithm>

#include "base/text.h"
#include "device/device_path.h"
#include "instrument/choice_detail.h"
#include "instrument/session_text.h"
#include "scpi/scpi_text.h"

namespace scpi {

using namespace session_text;

namespace {

constexpr const char* kNoReadablePath = "the chosen attenuator has no readable path";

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

}  // namespace scpi
