// What every fuzz target shares: a property check that stops the run with the input kept, and
// inputs placed at the very end of an allocation of exactly their size, so that AddressSanitizer
// reports the first byte read past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

namespace fuzz {

/// A copy of `size` bytes in a heap block of exactly that size.
inline std::unique_ptr<std::uint8_t[]> ExactCopy(const void* data, std::size_t size) {
    auto block = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    if (size > 0) {
        std::memcpy(block.get(), data, size);
    }
    return block;
}

/// Reads the input front to back; past its end every read gives zero.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t left() const { return empty() ? 0 : size_ - pos_; }

    std::uint8_t Byte() { return empty() ? 0 : data_[pos_++]; }

    std::uint32_t Bytes(std::size_t count) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            value |= std::uint32_t{Byte()} << (8 * i);
        }
        return value;
    }

    /// Bytes up to the next `separator` (not included) or the end.
    std::string Until(std::uint8_t separator) {
        std::string text;
        while (!empty()) {
            const std::uint8_t b = Byte();
            if (b == separator) {
                break;
            }
            text.push_back(static_cast<char>(b));
        }
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzz
