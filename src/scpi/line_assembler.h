// Program messages out of a byte stream: lines ended by LF (CR LF accepted), each at most a
// fixed length, with the memory it holds bounded by that length and one received chunk.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace scpi {

class LineAssembler {
public:
    /// Longest line taken, terminator not counted.
    static constexpr std::size_t kDefaultLimit = 4096;

    explicit LineAssembler(std::size_t limit = kDefaultLimit) : m_limit(limit) {}

    struct Event {
        enum Kind { Line, Overrun } kind;
        std::string line;  ///< for Line: without LF and without a CR before it
    };

    /// Appends received bytes. Call only when Next() has nothing more, so that at most one chunk
    /// waits beside an unfinished line.
    void Append(std::string_view bytes);

    /// The next complete line, or Overrun once for a line longer than the limit, whose bytes are
    /// dropped up to and including its LF. Nothing while the next line is still incomplete.
    std::optional<Event> Next();

    /// Bytes held: an unfinished line and what arrived after the last complete one.
    std::size_t Held() const { return m_pending.size() - m_start; }
    std::size_t Limit() const { return m_limit; }

private:
    std::size_t m_limit;
    std::string m_pending;
    std::size_t m_start = 0;    // where the next line begins in m_pending
    bool m_discarding = false;  // inside an over-long line, until its LF
};

}  // namespace scpi
