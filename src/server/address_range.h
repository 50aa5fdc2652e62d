// Client address ranges in CIDR notation, for the server's --allow.
#pragma once

#include <asio/ip/address.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace scpi {

struct AddressRange {
    asio::ip::address network;
    unsigned prefixLength = 0;

    /// True when `peer` lies in the range. An IPv4 address that reaches a dual-stack socket as
    /// ::ffff:a.b.c.d is compared as a.b.c.d.
    bool Contains(const asio::ip::address& peer) const;
};

/// "192.168.1.0/24", "10.0.0.7" (a single host), "fd00::/8", "::1". Nullopt for anything else,
/// a prefix longer than the address, or host bits set beyond the prefix (a typo that would
/// otherwise allow another range than the one meant).
std::optional<AddressRange> ParseAddressRange(std::string_view text);

/// Whether a server with these --allow ranges lets `peer` in: with none, loopback clients only
/// (an IPv4 loopback address mapped into IPv6 too).
bool ClientAllowed(const std::vector<AddressRange>& allowed, const asio::ip::address& peer);

}  // namespace scpi
