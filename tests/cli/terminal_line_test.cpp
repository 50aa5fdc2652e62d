// The progress line's drawing as a console shows it: a screen line that takes carriage
// returns and printable characters, and the erase-to-end code only when it understands it (an
// old console prints the code's bytes as text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/terminal_line.h"

namespace {

class ScreenLine {
public:
    explicit ScreenLine(bool takesEraseCode) : m_takesEraseCode(takesEraseCode) {}

    void Write(const std::string& bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\r') {
                m_column = 0;
            } else if (m_takesEraseCode && bytes.compare(i, 3, "\x1b[K") == 0) {
                m_text.resize(m_column);
                i += 2;
            } else {
                Put(bytes[i]);
            }
        }
    }

    /// What a reader sees, without the blanks at the end.
    std::string Visible() const { return m_text.substr(0, m_text.find_last_not_of(' ') + 1); }
    std::size_t Column() const { return m_column; }

private:
    void Put(char c) {
        if (m_column < m_text.size()) {
            m_text[m_column] = c;
        } else {
            m_text += c;
        }
        ++m_column;
    }

    bool m_takesEraseCode;
    std::string m_text;
    std::size_t m_column = 0;
};

struct LineCase {
    const char* name;
    bool eraseCode;  ///< what the console takes, and so what the line is told
};

class TerminalLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(TerminalLineTest, EachDrawingShowsOnlyItsOwnTextAndClearLeavesNothing) {
    ScreenLine screen(GetParam().eraseCode);
    TerminalLine line(GetParam().eraseCode);
    EXPECT_EQ(line.Clear(), "") << "nothing drawn, nothing to clear";
    const std::vector<std::string> drawings = {
        "step 9 of 10, 0.9 s, 0 late", "step 10 of 10, 1.0 s, 12 late",
        "step 1 of 3, 0.0 s, 0 late", "step 1 of 3, 0.0 s, 0 late", "s"};
    for (const std::string& text : drawings) {
        const std::string bytes = line.Draw(text);
        screen.Write(bytes);
        EXPECT_EQ(screen.Visible(), text);
        EXPECT_EQ(screen.Column(), text.size()) << "the cursor ends where the text does";
        if (!GetParam().eraseCode) {
            EXPECT_EQ(bytes.find('\x1b'), std::string::npos) << "no escape code printed as text";
        }
    }
    screen.Write(line.Clear());
    EXPECT_EQ(screen.Visible(), "");
    EXPECT_EQ(screen.Column(), 0U);
    EXPECT_EQ(line.Clear(), "") << "cleared once is enough";
}

INSTANTIATE_TEST_SUITE_P(Consoles, TerminalLineTest,
                         testing::Values(LineCase{"EraseCode", true}, LineCase{"Spaces", false}),
                         [](const testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
