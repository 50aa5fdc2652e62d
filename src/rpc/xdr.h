// XDR: big-endian 32-bit units, variable-length opaque data and strings with their length first
// and padded to a multiple of four bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rpc {

/// Reads XDR items from a byte string it does not own. Every read checks the bytes left before it
/// takes any; the first that fails leaves the reader failed, and every later read fails too, so
/// that a decoder may read a whole structure and look once at the end.
class XdrReader {
public:
    explicit XdrReader(std::string_view bytes) : m_bytes(bytes) {}

    bool U32(std::uint32_t& value);
    bool I32(std::int32_t& value);
    /// XDR's bool is 0 or 1; anything else fails the reader.
    bool Bool(bool& value);
    /// Variable-length opaque data of at most `maxLength` bytes (longer fails the reader, before
    /// anything is taken), with its padding.
    bool Opaque(std::size_t maxLength, std::string& value);
    /// As Opaque, without a copy: the view points into the reader's bytes.
    bool OpaqueView(std::size_t maxLength, std::string_view& value);

    bool Failed() const { return m_failed; }
    std::size_t Left() const { return m_bytes.size() - m_pos; }
    /// What is left, unread.
    std::string_view Rest() const { return m_bytes.substr(m_pos); }
    /// Not failed, and every byte read.
    bool Done() const { return !m_failed && Left() == 0; }

private:
    bool Fail() {
        m_failed = true;
        return false;
    }

    std::string_view m_bytes;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

/// Appends XDR items to a byte string.
class XdrWriter {
public:
    void U32(std::uint32_t value);
    void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
    void Bool(bool value) { U32(value ? 1 : 0); }
    void Opaque(std::string_view value);
    /// Bytes already encoded (a nested structure), as they are.
    void Raw(std::string_view bytes) { m_bytes.append(bytes); }

    const std::string& Bytes() const { return m_bytes; }
    std::string Take() { return std::move(m_bytes); }

private:
    std::string m_bytes;
};

}  // namespace rpc
