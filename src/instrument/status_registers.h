// The status reporting of one connection's instrument: the error/event queue, IEEE 488.2's
// standard event status register and status byte, and SCPI's OPERation and QUEStionable
// registers, with their enables. Every error is pushed here, so that each one sets its class's
// event bit as it is queued.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scpi/scpi_error.h"

namespace scpi {

/// The standard event status register's bits (IEEE 488.2): *ESR? reads them.
namespace event_status {
inline constexpr std::uint8_t kOperationComplete = 1;
inline constexpr std::uint8_t kQueryError = 4;            ///< the -400 class
inline constexpr std::uint8_t kDeviceDependentError = 8;  ///< the -300 class
inline constexpr std::uint8_t kExecutionError = 16;       ///< the -200 class
inline constexpr std::uint8_t kCommandError = 32;         ///< the -100 class
inline constexpr std::uint8_t kPowerOn = 128;
}  // namespace event_status

/// The status byte's bits (IEEE 488.2 with SCPI's summaries): *STB? reads them.
namespace status_byte {
inline constexpr std::uint8_t kErrorQueue = 4;  ///< the error/event queue is not empty
inline constexpr std::uint8_t kQuestionable = 8;
inline constexpr std::uint8_t kMessageAvailable = 16;
inline constexpr std::uint8_t kEventStatus = 32;
inline constexpr std::uint8_t kMasterSummary = 64;
inline constexpr std::uint8_t kOperation = 128;
}  // namespace status_byte

/// The standard event status register bit an error's class sets: 0 for none (0, "No error").
std::uint8_t EventStatusBitOf(ErrorCode code);

/// A SCPI status register: the condition as it is now, the transition filters that choose which
/// of its changes are events (a bit set in PTRansition latches when the condition's bit goes from
/// 0 to 1, one set in NTRansition when it goes from 1 to 0), the event register that holds them
/// until read, and the enable that makes an event count in the status byte's summary. Bit 15 is
/// never used.
class StatusRegister {
public:
    void SetCondition(std::uint16_t condition);
    void SetPositiveTransitions(std::uint16_t filter) { m_positive = filter & 0x7FFF; }
    std::uint16_t PositiveTransitions() const { return m_positive; }
    void SetNegativeTransitions(std::uint16_t filter) { m_negative = filter & 0x7FFF; }
    std::uint16_t NegativeTransitions() const { return m_negative; }
    std::uint16_t Condition() const { return m_condition; }
    /// The events since the last read, cleared.
    std::uint16_t TakeEvents();
    void ClearEvents() { m_events = 0; }
    void SetEnable(std::uint16_t enable) { m_enable = enable & 0x7FFF; }
    std::uint16_t Enable() const { return m_enable; }
    bool Summary() const { return (m_events & m_enable) != 0; }

private:
    std::uint16_t m_condition = 0;
    std::uint16_t m_positive = 0x7FFF;  // as STATus:PRESet leaves them: every rise an event
    std::uint16_t m_negative = 0;
    std::uint16_t m_events = 0;
    std::uint16_t m_enable = 0;
};

class StatusRegisters {
public:
    /// A connection is an instrument that has just been switched on: its standard event status
    /// register says so (power-on), and every enable is 0.
    StatusRegisters();

    /// Queues `error` and sets its class's bit in the standard event status register.
    void Push(Error error);
    /// The oldest error, removed; 0,"No error" when none.
    Error Pop();
    std::size_t Size() const { return m_errors.Size(); }

    /// Sets bits of the standard event status register (operation complete).
    void SetEventStatus(std::uint8_t bits) { m_eventStatus |= bits; }
    /// *ESR?: the standard event status register, cleared.
    std::uint8_t TakeEventStatus();

    void SetEventStatusEnable(std::uint8_t enable) { m_eventStatusEnable = enable; }
    std::uint8_t EventStatusEnable() const { return m_eventStatusEnable; }
    /// The master summary bit cannot be enabled: it is the summary of the others.
    void SetServiceRequestEnable(std::uint8_t enable);
    std::uint8_t ServiceRequestEnable() const { return m_serviceRequestEnable; }

    /// The status byte, with the message-available bit as the transport knows it.
    std::uint8_t StatusByte(bool messageAvailable) const;

    /// *CLS: the queue and every event register are cleared; the enables and conditions stay.
    void Clear();
    /// STATus:PRESet: the OPERation and QUEStionable enables to 0, their positive transition
    /// filters to all ones and their negative ones to 0, as SCPI presets them; the 488.2
    /// enables, the events and the queue stay.
    void Preset();

    StatusRegister operation;
    StatusRegister questionable;

private:
    ErrorQueue m_errors;
    std::uint8_t m_eventStatus = event_status::kPowerOn;
    std::uint8_t m_eventStatusEnable = 0;
    std::uint8_t m_serviceRequestEnable = 0;
};

}  // namespace scpi
