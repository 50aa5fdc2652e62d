// The IEEE 488.2 common commands and the status subsystem: identification, the error queue,
// the standard event and service request registers, STATus:OPERation and STATus:QUEStionable.
#include "instrument/session.h"
#include "instrument/session_text.h"
#include "scpi/scpi_text.h"

namespace scpi {

using namespace session_text;

namespace {

constexpr const char* kMaker = "Dravix";
constexpr const char* kDefaultModel = "Step attenuator";

}  // namespace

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

void Session::SetReset(const Command& command) {
    // The attenuator has no reset state that the server could know it returned to, so a reset
    // writes nothing; the session keeps its selection and its error queue. The sequence
    // settings return to their first values, and a running sequence stops at its next step
    // boundary, as ABORt stops it.
    m_settings = {};
    m_operationCompletePending = false;
    SetAbort(command);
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

}  // namespace scpi
