// Where the server listens: ADDR:PORT, an IPv6 address in brackets ([::1]:5025).
#pragma once

#include <asio/ip/tcp.hpp>
#include <optional>
#include <string_view>

namespace scpi {

inline constexpr unsigned short kScpiPort = 5025;

/// "127.0.0.1:5025", "0.0.0.0:5025", "[::1]:5025"; port 0 lets the system choose one. Nullopt
/// for anything else (no port, a port above 65535, a host name: nothing is resolved).
std::optional<asio::ip::tcp::endpoint> ParseListenAddress(std::string_view text);

/// "127.0.0.1:5025" or "[::1]:5025", as ParseListenAddress reads it.
std::string EndpointText(const asio::ip::tcp::endpoint& endpoint);

}  // namespace scpi
