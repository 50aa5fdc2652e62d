/*
 * Turns error codes into response text and holds pending errors in a bounded queue. Errors go in
 * through Push, come out oldest first through Pop, and FormatError renders one for the client.
 */
#include "scpi/scpi_error.h"

#include "scpi/scpi_text.h"

namespace scpi {

const char* ErrorText(ErrorCode code) {
    switch (code) {
        case ErrorCode::NoError:
            return "No error";
        case ErrorCode::SyntaxError:
            return "Syntax error";
        case ErrorCode::DataTypeError:
            return "Data type error";
        case ErrorCode::ParameterNotAllowed:
            return "Parameter not allowed";
        case ErrorCode::MissingParameter:
            return "Missing parameter";
        case ErrorCode::UndefinedHeader:
            return "Undefined header";
        case ErrorCode::InvalidSuffix:
            return "Invalid suffix";
        case ErrorCode::SuffixNotAllowed:
            return "Suffix not allowed";
        case ErrorCode::InvalidStringData:
            return "Invalid string data";
        case ErrorCode::ExecutionError:
            return "Execution error";
        case ErrorCode::SettingsConflict:
            return "Settings conflict";
        case ErrorCode::DataOutOfRange:
            return "Data out of range";
        case ErrorCode::IllegalParameterValue:
            return "Illegal parameter value";
        case ErrorCode::HardwareError:
            return "Hardware error";
        case ErrorCode::HardwareMissing:
            return "Hardware missing";
        case ErrorCode::SelfTestFailed:
            return "Self-test failed";
        case ErrorCode::QueueOverflow:
            return "Queue overflow";
        case ErrorCode::InputBufferOverrun:
            return "Input buffer overrun";
        case ErrorCode::QueryInterrupted:
            return "Query INTERRUPTED";
        case ErrorCode::QueryUnterminated:
            return "Query UNTERMINATED";
    }
    // Each enumerator returns above, so only a number cast to ErrorCode from outside the list gets
    // here.
    return "Execution error";
}

std::string FormatError(const Error& error) {
    std::string text = ErrorText(error.code);
    // HardwareMissing with the detail "gone" becomes -241,"Hardware missing;gone"; without a
    // detail there is no semicolon.
    if (!error.detail.empty()) {
        text += ';';
        text += error.detail;
    }
    return std::to_string(static_cast<int>(error.code)) + "," + QuotedString(text);
}

// At least one entry is needed, because Push on a full queue overwrites back().
ErrorQueue::ErrorQueue(std::size_t capacity) : m_capacity(capacity < 1 ? 1 : capacity) {}

void ErrorQueue::Push(Error error) {
    if (m_entries.size() < m_capacity) {
        m_entries.push_back(std::move(error));
        return;
    }
    // With a capacity of 2, errors A, B and C leave A and the overflow entry; a fourth error
    // overwrites that entry with the same one, so A survives.
    m_entries.back() = Error{ErrorCode::QueueOverflow, {}};
}

Error ErrorQueue::Pop() {
    // The default Error is NoError without detail, so reading an empty queue is an ordinary
    // answer.
    if (m_entries.empty()) {
        return Error{};
    }
    Error oldest = std::move(m_entries.front());
    m_entries.pop_front();
    return oldest;
}

void ErrorQueue::Clear() {
    m_entries.clear();
}

}  // namespace scpi
