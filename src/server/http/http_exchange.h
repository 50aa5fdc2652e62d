// The HTTP/1.1 the door speaks, as pure functions over text: reading a request head and
// answering it. Only GET and HEAD of a few documents; nothing over HTTP changes any state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "server/http/web_view.h"

namespace scpi::web {

/// The most a request head (request line and header fields) may take, its blank line included.
inline constexpr std::size_t kMaxRequestHead = 8 * 1024;

struct RequestHead {
    std::string method;
    /// The path of the target, percent-decoded, without its query.
    std::string path;
    /// The connection is to be closed after the response: HTTP/1.0, "Connection: close", or a
    /// request with a body, which the door does not read.
    bool close = false;
};

/// Where the head ends in `received`: the offset past its blank line (CR LF CR LF, or LF LF as
/// RFC 9112 lets a recipient accept); nullopt while it has not ended.
std::optional<std::size_t> HeadEnd(std::string_view received);

/// Reads a complete head (up to and including its blank line). Nullopt for a malformed one.
std::optional<RequestHead> ParseRequestHead(std::string_view head);

struct Response {
    int status = 200;
    std::string contentType;
    std::string body;
    /// Extra header fields, each ended by CR LF.
    std::string fields;
};

/// The answer to `request` about `view` (which the caller makes only for a GET or HEAD).
Response Answer(const RequestHead& request, const WebView& view);

/// True when `request` wants a view of the instrument (a GET or HEAD of a known path), so that
/// the caller takes a snapshot only then.
bool WantsView(const RequestHead& request);

/// An answer without a view: 400, 405, 404, 431, 503.
Response ErrorResponse(int status);

/// The status line, the header fields and, unless `headOnly`, the body.
std::string Serialise(const Response& response, bool close, bool headOnly);

}  // namespace scpi::web
