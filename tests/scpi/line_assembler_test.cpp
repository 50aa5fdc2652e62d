// Lines out of a byte stream that arrives in arbitrary pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scpi/line_assembler.h"

namespace {

// Feeds `input` in pieces of `piece` bytes; lines as text, an overrun as "<overrun>".
std::vector<std::string> Assemble(const std::string& input, std::size_t piece, std::size_t limit) {
    scpi::LineAssembler lines(limit);
    std::vector<std::string> out;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        lines.Append(std::string_view(input).substr(at, piece));
        while (const auto event = lines.Next()) {
            out.push_back(event->kind == scpi::LineAssembler::Event::Overrun ? "<overrun>"
                                                                             : event->line);
        }
        EXPECT_LE(lines.Held(), limit + 1 + piece);
    }
    return out;
}

struct AssembleCase {
    std::string input;
    std::size_t limit;
    std::vector<std::string> lines;
};

class LineAssemblerTest : public ::testing::TestWithParam<AssembleCase> {};

TEST_P(LineAssemblerTest, GivesTheSameLinesWhateverThePieces) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
        EXPECT_EQ(Assemble(GetParam().input, piece, GetParam().limit), GetParam().lines)
            << "pieces of " << piece;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LineAssemblerTest, ::testing::Values(
    AssembleCase{"*IDN?\n", 8, {"*IDN?"}},
    AssembleCase{"*IDN?\r\nATT 5\n", 8, {"*IDN?", "ATT 5"}},
    AssembleCase{"\n\r\n", 8, {"", ""}},
    AssembleCase{"a\rb\n", 8, {"a\rb"}},                  // only a CR right before LF goes
    AssembleCase{"no end", 8, {}},                        // waits for its LF
    AssembleCase{"12345678\n", 8, {"12345678"}},          // exactly the limit
    AssembleCase{"12345678\r\n", 8, {"12345678"}},
    AssembleCase{"123456789\nok\n", 8, {"<overrun>", "ok"}},
    AssembleCase{std::string(100, 'x') + "\nok\n", 8, {"<overrun>", "ok"}},
    AssembleCase{std::string(100, 'x') + std::string(100, '\r') + "\nok\n", 8,
                 {"<overrun>", "ok"}}));
// clang-format on

}  // namespace
