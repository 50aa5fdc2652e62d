// SCPI error and event numbers with their standard texts, and the bounded error queue that
// SYSTem:ERRor? reads.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace scpi {

/// The numbers this instrument reports; each has the standard SCPI text of ErrorText.
enum class ErrorCode : int {
    NoError = 0,
    SyntaxError = -102,
    DataTypeError = -104,
    ParameterNotAllowed = -108,
    MissingParameter = -109,
    UndefinedHeader = -113,
    InvalidSuffix = -131,
    SuffixNotAllowed = -138,
    InvalidStringData = -151,
    ExecutionError = -200,
    SettingsConflict = -221,
    DataOutOfRange = -222,
    IllegalParameterValue = -224,
    HardwareError = -240,
    HardwareMissing = -241,
    SelfTestFailed = -330,
    QueueOverflow = -350,
    InputBufferOverrun = -363,
    QueryInterrupted = -410,
    QueryUnterminated = -420,
};

/// One queue entry: the number, and device-dependent information that SCPI appends to the
/// standard text after a semicolon (empty for none).
struct Error {
    ErrorCode code = ErrorCode::NoError;
    std::string detail;
    bool operator==(const Error&) const = default;
};

/// The standard text of the number, e.g. "Data out of range".
const char* ErrorText(ErrorCode code);

/// The response to SYSTem:ERRor?: the number, a comma and the quoted text, with the detail after
/// a semicolon inside the quotes and any quote in the detail doubled: -222,"Data out of range".
std::string FormatError(const Error& error);

/// The error/event queue: first in, first out, at most `capacity` entries. When an error arrives
/// at a full queue, the newest entry is replaced by -350 "Queue overflow", so the queue keeps
/// the oldest errors and says that later ones were lost.
class ErrorQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 16;

    explicit ErrorQueue(std::size_t capacity = kDefaultCapacity);

    void Push(Error error);

    /// The oldest entry, removed; 0,"No error" when empty.
    Error Pop();

    void Clear();
    std::size_t Size() const { return m_entries.size(); }

private:
    std::size_t m_capacity;
    std::deque<Error> m_entries;
};

}  // namespace scpi
