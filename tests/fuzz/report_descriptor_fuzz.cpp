// The output report length parser against a model of the few items that shape output reports.
//
// The first input byte picks the mode. Raw: the rest is the descriptor, as bytes. Generated: the
// rest is a program of items, which the target encodes itself, each value in a data width
// chosen by the input (the shortest or any wider one), so that well-formed descriptors are
// common. In both modes the descriptor is parsed in place at the end of an allocation of exactly
// its size, the model reads the same items, and the two must agree: the length for a
// well-formed descriptor, the error for a malformed one. Every cut of a generated descriptor
// inside an item must be an error.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "fuzz_check.h"
#include "hidlib/hidapi/report_descriptor.h"

namespace {

struct Item {
    bool isLong = false;
    std::uint8_t type = 0;  // short items: 0 main, 1 global, 2 local, 3 reserved
    std::uint8_t tag = 0;
    std::uint32_t value = 0;
};

// The model: every rule written out once more, in the plainest form.
class Model {
public:
    // False once the descriptor is known to be malformed; the error says why.
    bool Apply(const Item& item) {
        if (error != DescriptorError::kNone || item.isLong) {
            return error == DescriptorError::kNone;
        }
        if (item.type == 1) {
            switch (item.tag) {
                case 0x7:
                    current.size = item.value;
                    break;
                case 0x9:
                    current.count = item.value;
                    break;
                case 0x8:
                    if (item.value < 1 || item.value > 255) {
                        error = DescriptorError::kBadReportId;
                    } else {
                        current.id = item.value;
                    }
                    break;
                case 0xA:
                    stack.push_back(current);
                    break;
                case 0xB:
                    if (stack.empty()) {
                        error = DescriptorError::kPopWithoutPush;
                    } else {
                        current = stack.back();
                        stack.pop_back();
                    }
                    break;
                default:
                    break;
            }
        } else if (item.type == 0 && item.tag == 0x9) {
            bits[current.id] += std::uint64_t{current.size} * current.count;
            // A report's length, id byte included, is a 16-bit number.
            if ((bits[current.id] + 7) / 8 + 1 > 65535) {
                error = DescriptorError::kReportTooLong;
            }
        }
        return error == DescriptorError::kNone;
    }

    OutputReportLength Result() const {
        if (error != DescriptorError::kNone) {
            return {error, 0};
        }
        const std::uint64_t longest = *std::max_element(bits.begin(), bits.end());
        return {DescriptorError::kNone,
                longest == 0 ? 0 : static_cast<std::size_t>((longest + 7) / 8 + 1)};
    }

    DescriptorError error = DescriptorError::kNone;

private:
    struct Globals {
        std::uint32_t size = 0;
        std::uint32_t count = 0;
        std::uint32_t id = 0;
    };
    Globals current;
    std::vector<Globals> stack;
    std::array<std::uint64_t, 256> bits{};
};

// The length of the item at `pos`, as its prefix (and a long item's size byte) states it.
std::size_t ItemLength(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    if (bytes[pos] == 0xFE) {
        return pos + 1 < bytes.size() ? 3 + std::size_t{bytes[pos + 1]} : 3;
    }
    return 1 + ((bytes[pos] & 3) == 3 ? 4 : (bytes[pos] & 3));
}

Item ItemAt(const std::vector<std::uint8_t>& bytes, std::size_t pos) {
    const std::uint8_t prefix = bytes[pos];
    if (prefix == 0xFE) {
        return {.isLong = true};
    }
    std::uint32_t value = 0;
    for (std::size_t i = 1; i < ItemLength(bytes, pos); ++i) {
        value |= std::uint32_t{bytes[pos + i]} << (8 * (i - 1));
    }
    return {false, static_cast<std::uint8_t>((prefix >> 2) & 3),
            static_cast<std::uint8_t>(prefix >> 4), value};
}

// What the model expects of the raw bytes: items in order, the first error wins, and an item
// cut off by the end is an error only after every complete item before it was fine.
OutputReportLength Expected(const std::vector<std::uint8_t>& bytes) {
    Model model;
    for (std::size_t pos = 0; pos < bytes.size(); pos += ItemLength(bytes, pos)) {
        if (pos + ItemLength(bytes, pos) > bytes.size()) {
            return {DescriptorError::kTruncatedItem, 0};
        }
        if (!model.Apply(ItemAt(bytes, pos))) {
            break;
        }
    }
    return model.Result();
}

OutputReportLength ParseAtEnd(const std::vector<std::uint8_t>& bytes) {
    const auto block = fuzz::ExactCopy(bytes.data(), bytes.size());
    return ParseOutputReportLength({block.get(), bytes.size()});
}

void CheckAgainstModel(const std::vector<std::uint8_t>& bytes) {
    const OutputReportLength got = ParseAtEnd(bytes);
    const OutputReportLength want = Expected(bytes);
    FUZZ_CHECK(got.error == want.error);
    if (want.error == DescriptorError::kNone) {
        FUZZ_CHECK(got.bytes == want.bytes);
    }
}

// Encodes one item of the program.
void Encode(fuzz::Reader& in, std::vector<std::uint8_t>& out) {
    static constexpr std::uint8_t kShapes[][2] = {
        {1, 0x7}, {1, 0x9}, {1, 0x8}, {1, 0xA}, {1, 0xB}, {0, 0x9}, {0, 0x8}, {0, 0xB},
        {0, 0xA}, {0, 0xC}, {1, 0x0}, {1, 0x1}, {2, 0x0}, {2, 0x1}, {3, 0x0}, {1, 0xF},
    };
    const std::uint8_t op = in.Byte();
    if ((op & 0xF0) == 0xF0) {
        const std::uint8_t length = in.Byte() & 0x1F;
        out.push_back(0xFE);
        out.push_back(length);
        out.push_back(in.Byte());
        for (std::uint8_t i = 0; i < length; ++i) {
            out.push_back(in.Byte());
        }
        return;
    }
    const auto& shape = kShapes[op & 0x0F];
    // Values of every width, small ones most often so that reports stay within bounds.
    std::uint32_t value = 0;
    switch ((op >> 4) & 0x7) {
        case 0:
        case 1:
        case 2:
            value = in.Byte() & 0x0F;
            break;
        case 3:
        case 4:
            value = in.Byte();
            break;
        case 5:
            value = in.Bytes(2);
            break;
        default:
            value = in.Bytes(4);
            break;
    }
    const std::size_t shortest = value == 0 ? 0 : value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : 4;
    const std::uint8_t asked = in.Byte() & 0x3;
    const std::size_t width = std::max(shortest, std::size_t{asked == 3 ? 4u : asked});
    const std::uint8_t code = width == 4 ? 3 : static_cast<std::uint8_t>(width);
    out.push_back(static_cast<std::uint8_t>(shape[1] << 4 | shape[0] << 2 | code));
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    const bool generated = (in.Byte() & 1) != 0;
    std::vector<std::uint8_t> descriptor;
    std::vector<std::size_t> boundaries;
    if (generated) {
        while (!in.empty() && descriptor.size() < 4096) {
            Encode(in, descriptor);
            boundaries.push_back(descriptor.size());
        }
    } else {
        descriptor.assign(data + (size > 0 ? 1 : 0), data + size);
    }
    CheckAgainstModel(descriptor);

    if (generated) {
        // Every cut strictly inside an item leaves that item truncated, unless an earlier item
        // already made the descriptor malformed.
        // Cuts inside the first items and the last one, to keep each run short; the model's
        // error before each item comes from one pass.
        constexpr std::size_t kItemsCut = 8;
        Model model;
        std::size_t start = 0;
        for (std::size_t k = 0; k < boundaries.size(); ++k) {
            const std::size_t end = boundaries[k];
            if (k < kItemsCut || k + 1 == boundaries.size()) {
                const DescriptorError before = model.error;
                for (std::size_t cut = start + 1; cut < end; ++cut) {
                    const OutputReportLength got = ParseAtEnd(
                        {descriptor.begin(), descriptor.begin() + static_cast<long>(cut)});
                    FUZZ_CHECK(got.error == (before != DescriptorError::kNone
                                                 ? before
                                                 : DescriptorError::kTruncatedItem));
                }
            }
            model.Apply(ItemAt(descriptor, start));
            start = end;
        }
    }
    return 0;
}
