#include "hidlib/hidapi/report_descriptor.h"

#include <array>
#include <limits>
#include <vector>

namespace {

// Item prefix layout (HID 1.11, 6.2.2.2): bits 0-1 size code, bits 2-3 type, bits 4-7 tag.
constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::size_t kLongItemHeaderLength = 3;  // prefix, data size, tag
constexpr std::array<std::size_t, 4> kShortItemDataLength = {0, 1, 2, 4};

constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;

constexpr std::uint8_t kMainOutput = 0x9;

constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;

// The longest report whose length, id byte included, still fits the 16-bit length the system
// is handed.
constexpr std::uint64_t kMaxReportBits =
    (std::uint64_t{std::numeric_limits<std::uint16_t>::max()} - 1) * 8;

// Only the globals that shape output reports; the others are skipped by their size. A Push
// saves these and a Pop restores them, report id included.
struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;  // 0: the descriptor has named no report id yet
};

std::uint32_t LittleEndian(std::span<const std::uint8_t> data) {
    std::uint32_t value = 0;
    for (std::size_t i = data.size(); i > 0; --i) {
        value = (value << 8) | data[i - 1];
    }
    return value;
}

}  // namespace

OutputReportLength ParseOutputReportLength(std::span<const std::uint8_t> descriptor) {
    Globals globals;
    std::vector<Globals> pushed;
    std::array<std::uint64_t, 256> reportBits{};

    std::size_t pos = 0;
    while (pos < descriptor.size()) {
        const std::size_t left = descriptor.size() - pos;
        const std::uint8_t prefix = descriptor[pos];

        // Long items carry no meaning for any standard parser; only their length matters.
        if (prefix == kLongItemPrefix) {
            if (left < kLongItemHeaderLength ||
                left - kLongItemHeaderLength < descriptor[pos + 1]) {
                return {DescriptorError::kTruncatedItem, 0};
            }
            pos += kLongItemHeaderLength + descriptor[pos + 1];
            continue;
        }

        const std::size_t dataLength = kShortItemDataLength[prefix & 0x03];
        if (left - 1 < dataLength) {
            return {DescriptorError::kTruncatedItem, 0};
        }
        const std::uint32_t value = LittleEndian(descriptor.subspan(pos + 1, dataLength));
        const std::uint8_t type = (prefix >> 2) & 0x03;
        const std::uint8_t tag = prefix >> 4;
        pos += 1 + dataLength;

        if (type == kTypeGlobal) {
            switch (tag) {
                case kGlobalReportSize:
                    globals.reportSize = value;
                    break;
                case kGlobalReportCount:
                    globals.reportCount = value;
                    break;
                case kGlobalReportId:
                    if (value == 0 || value > std::numeric_limits<std::uint8_t>::max()) {
                        return {DescriptorError::kBadReportId, 0};
                    }
                    globals.reportId = static_cast<std::uint8_t>(value);
                    break;
                case kGlobalPush:
                    pushed.push_back(globals);
                    break;
                case kGlobalPop:
                    if (pushed.empty()) {
                        return {DescriptorError::kPopWithoutPush, 0};
                    }
                    globals = pushed.back();
                    pushed.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == kTypeMain && tag == kMainOutput) {
            // Both factors are below 2^32, so the product fits; the sum is bounded before it is
            // formed.
            const std::uint64_t bits = std::uint64_t{globals.reportSize} * globals.reportCount;
            std::uint64_t& total = reportBits[globals.reportId];
            if (bits > kMaxReportBits - total) {
                return {DescriptorError::kReportTooLong, 0};
            }
            total += bits;
        }
    }

    std::uint64_t longestBits = 0;
    for (const std::uint64_t bits : reportBits) {
        longestBits = bits > longestBits ? bits : longestBits;
    }
    if (longestBits == 0) {
        return {DescriptorError::kNone, 0};
    }
    return {DescriptorError::kNone, static_cast<std::size_t>((longestBits + 7) / 8 + 1)};
}
