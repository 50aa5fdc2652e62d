#include "cli/terminal_line.h"

#ifdef _WIN32
#include "platform/win32/console_mode.h"
#endif

namespace {

constexpr const char* kEraseToEnd = "\x1b[K";

}  // namespace

std::string TerminalLine::Draw(const std::string& text) {
    std::string line(1, '\r');
    line += text;
    if (m_eraseCode) {
        line += kEraseToEnd;
    } else if (text.size() < m_length) {
        // Spaces over the rest of the longer line, then back to the end of this one, where a
        // terminal's cursor would be.
        line.append(m_length - text.size(), ' ');
        line += '\r';
        line += text;
    }
    m_drawn = true;
    m_length = text.size();
    return line;
}

std::string TerminalLine::Clear() {
    if (!m_drawn) {
        return {};
    }
    const std::size_t length = m_length;
    m_drawn = false;
    m_length = 0;
    if (m_eraseCode) {
        return std::string("\r") + kEraseToEnd;
    }
    std::string blank(length + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    return blank;
}

bool StandardErrorTakesEraseCodes() {
#ifdef _WIN32
    return platform::EnableStandardErrorEscapeCodes();
#else
    return true;
#endif
}
