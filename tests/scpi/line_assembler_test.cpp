// Lines out of a byte stream that arrives in arbitrary pieces.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Messages that the transport ends of its own (VXI-11's END on a device_write): each write's
// bytes and its flag, lines as text, an overrun as "<overrun>"; `ready` is Ready() after the
// last write, before any line is taken.
struct EndCase {
    std::vector<std::pair<std::string, bool>> writes;
    std::vector<std::string> lines;
    bool ready;
};

class LineAssemblerEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(LineAssemblerEndTest, EndEndsTheMessageBeingReceived) {
    scpi::LineAssembler lines(8);
    for (const auto& [bytes, end] : GetParam().writes) {
        lines.Append(bytes, end);
    }
    EXPECT_EQ(lines.Ready(), GetParam().ready);
    std::vector<std::string> out;
    while (const auto event = lines.Next()) {
        out.push_back(event->kind == scpi::LineAssembler::Event::Overrun ? "<overrun>"
                                                                         : event->line);
    }
    EXPECT_EQ(out, GetParam().lines);
    EXPECT_FALSE(lines.Ready());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LineAssemblerEndTest, ::testing::Values(
    EndCase{{{"ATT 5", true}}, {"ATT 5"}, true},
    EndCase{{{"ATT ", false}, {"5", true}}, {"ATT 5"}, true},
    EndCase{{{"ATT 5\r", true}}, {"ATT 5"}, true},             // CR before END goes as before LF
    EndCase{{{"ATT 5\n", true}}, {"ATT 5"}, true},             // no empty line after LF
    EndCase{{{"", true}}, {}, false},                           // END alone ends nothing
    EndCase{{{"a\nb", true}}, {"a", "b"}, true},
    EndCase{{{"ATT 5", false}}, {}, false},                     // waits for LF or END
    EndCase{{{"123456789012", false}}, {"<overrun>"}, true},     // too long already
    EndCase{{{"123456789012", false}, {"34", true}, {"ok", true}}, {"<overrun>", "ok"}, true}));
// clang-format on

TEST(LineAssemblerClear, DropsTheHeldBytesAndAnOverlongLinesRest) {
    scpi::LineAssembler lines(8);
    lines.Append("123456789012");
    ASSERT_EQ(lines.Next()->kind, scpi::LineAssembler::Event::Overrun);
    lines.Append("345");
    lines.Clear();
    EXPECT_EQ(lines.Held(), 0u);
    lines.Append("ok\n");
    const auto event = lines.Next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->line, "ok");
}

}  // namespace
