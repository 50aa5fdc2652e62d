/*
 * Cuts a byte stream into lines over one buffer. Append adds bytes at the back; Next takes lines
 * off the front by moving m_start, and the next Append erases what was taken. A line that grows
 * past the limit puts Next into discarding until an LF turns up.
 */
#include "scpi/line_assembler.h"

namespace scpi {

void LineAssembler::Append(std::string_view bytes, bool end) {
    m_pending.erase(0, m_start);
    m_start = 0;
    m_pending.append(bytes);
    // END after a complete line ends nothing more: it makes no empty line of its own.
    const bool unfinished = !m_pending.empty() ? m_pending.back() != '\n' : m_discarding;
    if (end && unfinished) {
        m_pending.push_back('\n');
    }
}

bool LineAssembler::Ready() const {
    if (m_pending.find('\n', m_start) != std::string::npos) {
        return true;
    }
    // With a limit of 4, five bytes without LF may be a full line and its CR; a sixth proves the
    // line too long.
    return !m_discarding && m_pending.size() - m_start > m_limit + 1;
}

void LineAssembler::Clear() {
    m_pending.clear();
    m_start = 0;
    m_discarding = false;
}

std::optional<LineAssembler::Event> LineAssembler::Next() {
    while (true) {
        const std::size_t end = m_pending.find('\n', m_start);
        if (m_discarding) {
            if (end == std::string::npos) {
                // Only the flag remembers the over-long line, so its remaining bytes take up no
                // memory between chunks.
                m_pending.clear();
                m_start = 0;
                return std::nullopt;
            }
            m_start = end + 1;
            m_discarding = false;
            continue;
        }
        if (end == std::string::npos) {
            // A line of exactly the limit may still wait for the LF after its CR.
            if (m_pending.size() - m_start > m_limit + 1) {
                m_discarding = true;
                m_pending.clear();
                m_start = 0;
                return Event{Event::Overrun, {}};
            }
            return std::nullopt;
        }
        std::size_t length = end - m_start;
        if (length > 0 && m_pending[end - 1] == '\r') {
            --length;
        }
        const std::size_t start = m_start;
        m_start = end + 1;
        if (length > m_limit) {
            return Event{Event::Overrun, {}};
        }
        return Event{Event::Line, m_pending.substr(start, length)};
    }
}

}  // namespace scpi
