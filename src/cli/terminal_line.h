// A line redrawn in place on a terminal, as the progress of a sequence is: each drawing returns
// to the line's start and leaves nothing of a longer drawing before it. A terminal that takes
// escape codes erases the rest of the line with one; a console that would print the code as
// text gets spaces over what the last drawing left instead.
#pragma once

#include <cstddef>
#include <string>

class TerminalLine {
public:
    explicit TerminalLine(bool eraseCode) : m_eraseCode(eraseCode) {}

    /// What to write to show `text` (one line, no control characters) in place of the last.
    std::string Draw(const std::string& text);
    /// What to write to leave the line empty, the cursor at its start; nothing when nothing
    /// was drawn.
    std::string Clear();

private:
    bool m_eraseCode;
    bool m_drawn = false;
    std::size_t m_length = 0;  ///< columns the last drawing took
};

/// Whether standard error's terminal takes the erase-to-end-of-line code; on Windows the
/// console is put in its virtual-terminal mode for it where it has one.
bool StandardErrorTakesEraseCodes();
