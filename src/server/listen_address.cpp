/*
 * Turns ADDR:PORT text into an endpoint and back, so that what EndpointText writes for a plain
 * address can be parsed again. Nothing throws on malformed text: each check returns nullopt.
 */
#include "server/listen_address.h"

#include <charconv>
#include <string>

namespace scpi {

std::optional<asio::ip::tcp::endpoint> ParseListenAddress(std::string_view text) {
    // The last colon is the one before the port: "[::1]:5025" splits into "[::1]" and "5025".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return std::nullopt;  // an IPv6 address needs its brackets to tell it from the port
    }
    unsigned port = 0;
    const auto [end, result] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that is no digit, so "50x" is caught by `end`; 70000
    // fits `unsigned` and needs the range check.
    if (portText.empty() || result != std::errc{} || end != portText.data() + portText.size() ||
        port > 65535) {
        return std::nullopt;
    }
    asio::error_code error;
    const asio::ip::address address = asio::ip::make_address(std::string(host), error);
    if (error || address.is_v6() != bracketed) {
        return std::nullopt;
    }
    return asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
    const std::string address = endpoint.address().to_string();
    const std::string port = std::to_string(endpoint.port());
    return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

}  // namespace scpi
