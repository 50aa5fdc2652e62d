/*
 * Reads and writes XDR's four-byte units. The other reads go through U32 for their value or
 * length, so its check of the bytes left and the lasting failure flag cover them too. A failed
 * read leaves the caller's output as it was.
 */
#include "rpc/xdr.h"

namespace rpc {

bool XdrReader::U32(std::uint32_t& value) {
    if (m_failed || Left() < 4) {
        return Fail();
    }
    const auto byte = [this](std::size_t i) {
        // Where char is signed, a byte such as 0xFF would widen to 0xFFFFFFFF and spoil the other
        // bytes, hence the step through unsigned char.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(m_bytes[m_pos + i]));
    };
    value = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    m_pos += 4;
    return true;
}

bool XdrReader::I32(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!U32(raw)) {
        return false;
    }
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool XdrReader::Bool(bool& value) {
    std::uint32_t raw = 0;
    if (!U32(raw)) {
        return false;
    }
    if (raw > 1) {
        return Fail();
    }
    value = raw == 1;
    return true;
}

bool XdrReader::OpaqueView(std::size_t maxLength, std::string_view& value) {
    std::uint32_t length = 0;
    if (!U32(length)) {
        return false;
    }
    // The padding is counted against what is there before anything is taken, and in 64 bits,
    // so that a length near 2^32 cannot wrap round to a small one.
    const std::uint64_t padded = (std::uint64_t{length} + 3) & ~std::uint64_t{3};
    // A length of 5 takes 8 bytes with its padding; maxLength is compared with the 5, the bytes
    // left with the 8.
    if (length > maxLength || padded > Left()) {
        return Fail();
    }
    value = m_bytes.substr(m_pos, length);
    m_pos += static_cast<std::size_t>(padded);
    return true;
}

bool XdrReader::Opaque(std::size_t maxLength, std::string& value) {
    std::string_view view;
    if (!OpaqueView(maxLength, view)) {
        return false;
    }
    value.assign(view);
    return true;
}

void XdrWriter::U32(std::uint32_t value) {
    m_bytes.push_back(static_cast<char>(value >> 24));
    m_bytes.push_back(static_cast<char>(value >> 16));
    m_bytes.push_back(static_cast<char>(value >> 8));
    m_bytes.push_back(static_cast<char>(value));
}

void XdrWriter::Opaque(std::string_view value) {
    U32(static_cast<std::uint32_t>(value.size()));
    m_bytes.append(value);
    // Five bytes get 3 zeros; the outer remainder turns 4 into 0 when the size is already a
    // multiple of four.
    m_bytes.append((4 - value.size() % 4) % 4, '\0');
}

}  // namespace rpc
