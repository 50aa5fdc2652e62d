/*
 * Decides which client addresses may connect, by comparing address bits with CIDR ranges.
 * ParseAddressRange turns text into a range and ClientAllowed tests a peer against a list of them
 * through Contains. Both sides are compared as network-order bytes, first bit first, so IPv4 and
 * IPv6 share one comparison.
 */
#include "server/address_range.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <vector>

namespace scpi {

namespace {

asio::ip::address Unmapped(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    return address;
}

// Gives 4 bytes for IPv4 and 16 for IPv6.
std::vector<unsigned char> BytesOf(const asio::ip::address& address) {
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        return {bytes.begin(), bytes.end()};
    }
    const auto bytes = address.to_v6().to_bytes();
    return {bytes.begin(), bytes.end()};
}

// Both vectors must hold at least `bits` bits, as nothing here checks their length. Bit 9, for
// example, is mask 0x40 of byte 1. With 0 bits everything matches.
bool SamePrefix(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
        const unsigned mask = 0x80U >> (i % 8);
        if ((a[i / 8] & mask) != (b[i / 8] & mask)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool AddressRange::Contains(const asio::ip::address& peer) const {
    const asio::ip::address address = Unmapped(peer);
    // Keeps SamePrefix within bounds: an IPv6 prefix may reach 128 bits, while an IPv4 address has
    // only 32.
    if (address.is_v4() != network.is_v4()) {
        return false;
    }
    return SamePrefix(BytesOf(address), BytesOf(network), prefixLength);
}

std::optional<AddressRange> ParseAddressRange(std::string_view text) {
    const std::size_t slash = text.find('/');
    const std::string addressText(text.substr(0, slash));
    asio::error_code error;
    const asio::ip::address address = asio::ip::make_address(addressText, error);
    if (error) {
        return std::nullopt;
    }
    const unsigned maxBits = address.is_v4() ? 32 : 128;
    // Stays at the full length when there is no slash, which makes the range a single host.
    unsigned bits = maxBits;
    if (slash != std::string_view::npos) {
        const std::string_view digits = text.substr(slash + 1);
        const auto [end, result] =
            std::from_chars(digits.data(), digits.data() + digits.size(), bits);
        // Digits must fill the rest of the text: "/", "/24x" and "/+8" all fail here, as does a
        // number too large for unsigned.
        if (digits.empty() || result != std::errc{} || end != digits.data() + digits.size() ||
            bits > maxBits) {
            return std::nullopt;
        }
    }
    const std::vector<unsigned char> bytes = BytesOf(address);
    for (unsigned i = bits; i < maxBits; ++i) {
        if ((bytes[i / 8] & (0x80U >> (i % 8))) != 0) {
            return std::nullopt;
        }
    }
    return AddressRange{address, bits};
}

bool ClientAllowed(const std::vector<AddressRange>& allowed, const asio::ip::address& peer) {
    if (allowed.empty()) {
        return peer.is_loopback() ||
               (peer.is_v6() && peer.to_v6().is_v4_mapped() &&
                asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).is_loopback());
    }
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const AddressRange& range) { return range.Contains(peer); });
}

}  // namespace scpi
