// Strings reach the caller whole or not at all.
#include "hidlib/common/string_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hidlib::CopyTerminated;

// Each case copies into a buffer prefilled with a marker, then checks both the result and which
// bytes changed, so a partial or stray write shows even when the result is right.
constexpr char kUntouched = '#';
constexpr std::size_t kGuard = 4;  // bytes past the stated length that must never be written

struct CopyCase {
    std::string name;
    std::string text;
    std::uint32_t length;
    bool fits;
};

// The longer path has 13 characters and so needs 14 bytes: length 14 just fits, while 13 lacks
// only the terminator's byte.
const std::vector<CopyCase> kCopyCases = {
    {"FitsWithItsTerminatorExactly", "/dev/hidraw12", 14, true},
    {"FitsWithRoomToSpare", "/dev/hidraw1", 260, true},
    {"EmptyTextInOneByte", "", 1, true},
    {"NoRoomForTheTerminator", "/dev/hidraw12", 13, false},
    {"WouldCutThePath", "/dev/hidraw12", 12, false},
    {"ZeroLengthBuffer", "", 0, false},
};

class CopyTerminatedTest : public testing::TestWithParam<CopyCase> {};

TEST_P(CopyTerminatedTest, CopiesWholeOrLeavesTheBufferAlone) {
    const CopyCase& c = GetParam();
    // The guard also keeps the buffer non-empty for length 0, so that case still passes a real
    // pointer.
    std::vector<char> buffer(c.length + kGuard, kUntouched);

    EXPECT_EQ(CopyTerminated(c.text, buffer.data(), c.length), c.fits);

    if (c.fits) {
        EXPECT_EQ(std::string(buffer.data()), c.text);
        // Starts right after the terminator, so spare bytes inside the stated length must stay
        // untouched too.
        for (std::size_t i = c.text.size() + 1; i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], kUntouched) << "byte " << i;
        }
    } else {
        EXPECT_EQ(std::vector<char>(buffer.size(), kUntouched), buffer);
    }
}

INSTANTIATE_TEST_SUITE_P(Strings, CopyTerminatedTest, testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return info.param.name; });

TEST(CopyTerminated, NullBufferFails) {
    EXPECT_FALSE(CopyTerminated("x", nullptr, 260));
}

}  // namespace
