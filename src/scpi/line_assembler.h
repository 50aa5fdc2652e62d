// Program messages out of a byte stream: lines ended by LF (CR LF accepted) or by the transport's
// own end of message (VXI-11's END flag on a device_write), each at most a fixed length, with the
// memory it holds bounded by that length and one received chunk.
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

    /// Appends received bytes; with `end` they end a message as LF does (VXI-11's END), an
    /// unfinished line or an over-long one being discarded ending there. A stream socket calls it
    /// only when Next() has nothing more, so that at most one chunk waits beside an unfinished
    /// line; a transport that queues messages bounds Held() itself.
    void Append(std::string_view bytes, bool end = false);

    /// The next complete line, or Overrun once for a line longer than the limit, whose bytes are
    /// dropped up to and including its LF. Nothing while the next line is still incomplete.
    std::optional<Event> Next();

    /// Next() has something to give: a complete line, or the overrun of one already too long.
    bool Ready() const;

    /// Drops every byte held and an over-long line's rest (an IEEE 488.1 device clear).
    void Clear();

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
