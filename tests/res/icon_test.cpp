#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "framework/resources.h"
#include "res/program_resources.h"
#include "res/resource.h"

namespace {

std::uint32_t Le(const std::uint8_t* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | p[i];
    }
    return value;
}

// The program icon must be what every icon loader takes without conversion: one 32 x 32 image,
// a 256-colour palettised bitmap followed by its AND mask, with sizes that add up.
class MainIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& icons = ProgramResources().icons;
        const auto it = icons.find(IDI_MAIN);
        ASSERT_NE(it, icons.end());
        icon = it->second;
        ASSERT_NE(icon.data, nullptr);
        ASSERT_GE(icon.size, kDirectorySize + kEntrySize + kInfoSize);
    }

    static constexpr std::size_t kDirectorySize = 6;
    static constexpr std::size_t kEntrySize = 16;
    static constexpr std::size_t kInfoSize = 40;
    static constexpr std::size_t kPaletteSize = 256 * 4;
    static constexpr std::size_t kColourBits = 32 * 32;
    static constexpr std::size_t kMaskBits = 32 * 4;

    const std::uint8_t* Image() const { return icon.data + Le(icon.data + 18, 4); }

    IconResource icon{};
};

TEST_F(MainIconTest, HoldsOne32By32ImageOf256Colours) {
    const std::uint8_t* d = icon.data;
    EXPECT_EQ(Le(d + 0, 2), 0u);
    EXPECT_EQ(Le(d + 2, 2), 1u);  // icon, not cursor
    ASSERT_EQ(Le(d + 4, 2), 1u);

    const std::uint8_t* entry = d + kDirectorySize;
    EXPECT_EQ(entry[0], 32);
    EXPECT_EQ(entry[1], 32);
    EXPECT_EQ(entry[2], 0);  // 256 colours are written as 0
    EXPECT_EQ(Le(entry + 6, 2), 8u);
    const std::uint32_t bytes = Le(entry + 8, 4);
    const std::uint32_t offset = Le(entry + 12, 4);
    EXPECT_EQ(bytes, kInfoSize + kPaletteSize + kColourBits + kMaskBits);
    ASSERT_EQ(std::size_t{offset} + bytes, icon.size);

    const std::uint8_t* info = Image();
    EXPECT_EQ(Le(info + 0, 4), kInfoSize);
    EXPECT_EQ(Le(info + 4, 4), 32u);
    EXPECT_EQ(Le(info + 8, 4), 64u);  // colour image and mask stacked
    EXPECT_EQ(Le(info + 12, 2), 1u);
    EXPECT_EQ(Le(info + 14, 2), 8u);
    EXPECT_EQ(Le(info + 16, 4), 0u);  // uncompressed
    const std::uint32_t coloursUsed = Le(info + 32, 4);
    EXPECT_TRUE(coloursUsed == 0 || coloursUsed == 256) << coloursUsed;
}

// A drawing lost in generation shows up as a mask that hides everything or nothing, or as an
// image in a single colour.
TEST_F(MainIconTest, MaskAndColoursShowADrawing) {
    ASSERT_EQ(icon.size,
              kDirectorySize + kEntrySize + kInfoSize + kPaletteSize + kColourBits + kMaskBits);
    const std::uint8_t* pixels = Image() + kInfoSize + kPaletteSize;
    const std::uint8_t* mask = pixels + kColourBits;
    int transparent = 0;
    std::size_t distinct = 0;
    bool used[256] = {};
    for (std::size_t i = 0; i < kColourBits; ++i) {
        const bool clear = (mask[i / 8] & (0x80 >> (i % 8))) != 0;
        if (clear) {
            ++transparent;
        } else if (!used[pixels[i]]) {
            used[pixels[i]] = true;
            ++distinct;
        }
    }
    EXPECT_GT(transparent, 0);
    EXPECT_LT(transparent, 32 * 32 / 2);
    EXPECT_GE(distinct, 16u);
}

}  // namespace
