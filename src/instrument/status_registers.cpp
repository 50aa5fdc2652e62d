/*
 * Keeps the status of a connection: queued errors set the bit of their class, changes of a
 * condition latch events through the transition filters, and StatusByte folds it all into one
 * byte. Push and SetCondition bring data in; Pop, TakeEvents and TakeEventStatus hand it out and
 * remove it, so what was read once is not read again. StatusByte works out its answer afresh on
 * each call and changes no register.
 */
#include "instrument/status_registers.h"

#include <initializer_list>
#include <utility>

namespace scpi {

std::uint8_t EventStatusBitOf(ErrorCode code) {
    const int number = static_cast<int>(code);
    // Each class starts at its round hundred: -400 is a query error, -399 a device-dependent one,
    // and -241 falls to the execution errors. Numbers from -500 down set no bit.
    if (number <= -400 && number > -500) {
        return event_status::kQueryError;
    }
    if (number <= -300 && number > -400) {
        return event_status::kDeviceDependentError;
    }
    if (number <= -200 && number > -300) {
        return event_status::kExecutionError;
    }
    if (number <= -100 && number > -200) {
        return event_status::kCommandError;
    }
    // Device-specific numbers above 0 would be device-dependent errors; this instrument has none.
    return number > 0 ? event_status::kDeviceDependentError : 0;
}

void StatusRegister::SetCondition(std::uint16_t condition) {
    // Going from 0 to 8 makes rising 8 and falling 0, so the positive filter decides. Setting 8
    // again gives neither, and no event is latched twice.
    const std::uint16_t rising = condition & ~m_condition;
    const std::uint16_t falling = m_condition & ~condition;
    m_events |= (rising & m_positive) | (falling & m_negative);
    m_condition = condition;
}

std::uint16_t StatusRegister::TakeEvents() {
    return std::exchange(m_events, std::uint16_t{0});
}

StatusRegisters::StatusRegisters() = default;

void StatusRegisters::Push(Error error) {
    // An error lost to a full queue is an event all the same: its bit is set, and so is the
    // device-dependent bit of the -350 that stands in its place.
    m_eventStatus |= EventStatusBitOf(error.code);
    const std::size_t before = m_errors.Size();
    m_errors.Push(std::move(error));
    // A size that has not grown is the sign that the queue was full.
    if (m_errors.Size() == before) {
        m_eventStatus |= EventStatusBitOf(ErrorCode::QueueOverflow);
    }
}

Error StatusRegisters::Pop() {
    return m_errors.Pop();
}

std::uint8_t StatusRegisters::TakeEventStatus() {
    return std::exchange(m_eventStatus, std::uint8_t{0});
}

void StatusRegisters::SetServiceRequestEnable(std::uint8_t enable) {
    m_serviceRequestEnable = enable & static_cast<std::uint8_t>(~status_byte::kMasterSummary);
}

std::uint8_t StatusRegisters::StatusByte(bool messageAvailable) const {
    std::uint8_t byte = 0;
    if (m_errors.Size() != 0) {
        byte |= status_byte::kErrorQueue;
    }
    if (questionable.Summary()) {
        byte |= status_byte::kQuestionable;
    }
    if (messageAvailable) {
        byte |= status_byte::kMessageAvailable;
    }
    if ((m_eventStatus & m_eventStatusEnable) != 0) {
        byte |= status_byte::kEventStatus;
    }
    if (operation.Summary()) {
        byte |= status_byte::kOperation;
    }
    // This comes last because it tests the bits gathered above: 32 set and 32 enabled give 96.
    if ((byte & m_serviceRequestEnable) != 0) {
        byte |= status_byte::kMasterSummary;
    }
    return byte;
}

void StatusRegisters::Clear() {
    m_errors.Clear();
    m_eventStatus = 0;
    operation.ClearEvents();
    questionable.ClearEvents();
}

void StatusRegisters::Preset() {
    for (StatusRegister* const reg : {&operation, &questionable}) {
        reg->SetEnable(0);
        reg->SetPositiveTransitions(0x7FFF);
        reg->SetNegativeTransitions(0);
    }
}

}  // namespace scpi
