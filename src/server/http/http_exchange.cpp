/*
 * Turns received text into a request head, and a request head into the text of a response, without
 * keeping anything between calls. HeadEnd finds where a head stops, ParseRequestHead takes the
 * text up to that offset, Answer builds a document from the view or falls back on ErrorResponse,
 * and Serialise writes the result out. WantsView repeats the method and path tests of Answer, so
 * the two have to change together: a path known to Answer alone would be served though WantsView
 * had said that it needs no view.
 */
#include "server/http/http_exchange.h"

#include <algorithm>

#include "base/ascii.h"

namespace scpi::web {

namespace {

constexpr const char* kAllowed = "GET, HEAD";

// The result points into the caller's text and must not outlive it. Text of nothing but blanks
// shrinks to an empty view.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameWord(std::string_view a, std::string_view b) {
    return base::EqualsIgnoringAsciiCase(a, b);
}

// RFC 9110's token characters, for the method and field names.
bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
               (byte >= 'a' && byte <= 'z') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = base::AsciiLower(c);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// Decodes "%2F" as 2 * 16 + 15 = 47, a slash. One bad escape fails the whole text, and '+' stays a
// plus sign.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // The count includes the '%' itself, so three is the least that holds both digits: "%4" at
        // the end leaves 2 and fails before text[i + 2] is read.
        if (text.size() - i < 3) {
            return std::nullopt;
        }
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits while the loop's own step passes the '%'. Decoded text is not
        // looked at again, so "%2541" gives "%41" and not "A".
        i += 2;
    }
    return out;
}

// Whether a Connection field's comma-separated options name `option`.
bool NamesOption(std::string_view value, std::string_view option) {
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // Without a comma the substring runs to the end, so the last option is compared as well.
        // "keep-alive, close" yields "keep-alive", then "close" once its blank is trimmed.
        if (SameWord(Trimmed(value.substr(0, comma)), option)) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        value.remove_prefix(comma + 1);
    }
    return false;
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

constexpr std::string_view kDevicePrefix = "/lxi/identification/";

}  // namespace

std::optional<std::size_t> HeadEnd(std::string_view received) {
    // Tests what follows each line feed. For "GET / HTTP/1.1\r\n\r\n" the first one is at 15, CR
    // LF follows it, and the result is 18, the full length. The bounds tests make a half-received
    // blank line count as not ended, so a later call with more text finds it.
    for (std::size_t i = received.find('\n'); i != std::string_view::npos;
         i = received.find('\n', i + 1)) {
        if (i + 1 < received.size() && received[i + 1] == '\n') {
            return i + 2;
        }
        if (i + 2 < received.size() && received[i + 1] == '\r' && received[i + 2] == '\n') {
            return i + 3;
        }
    }
    return std::nullopt;
}

std::optional<RequestHead> ParseRequestHead(std::string_view head) {
    std::size_t lineEnd = head.find('\n');
    if (lineEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // Exactly two spaces are accepted. With none, `second` takes over the npos of `first`, and a
    // doubled space shows up as a third one; both end in nullopt.
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    RequestHead request;
    request.method = std::string(line.substr(0, first));
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (!IsToken(request.method) || target.empty() || target.front() != '/' ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return std::nullopt;
    }
    // The query is cut off before decoding, so an encoded "%3F" becomes a question mark within the
    // path instead of starting a query.
    const auto path = PercentDecoded(target.substr(0, target.find('?')));
    if (!path) {
        return std::nullopt;
    }
    request.path = *path;
    // From here on `close` is only ever set to true, so no Connection field can keep an HTTP/1.0
    // connection open.
    request.close = version == "HTTP/1.0";
    bool host = false;
    for (std::string_view rest = head.substr(lineEnd + 1); !rest.empty();) {
        lineEnd = rest.find('\n');
        std::string_view field = rest.substr(0, lineEnd);
        rest.remove_prefix(lineEnd == std::string_view::npos ? rest.size() : lineEnd + 1);
        if (!field.empty() && field.back() == '\r') {
            field.remove_suffix(1);
        }
        if (field.empty()) {
            break;
        }
        const std::size_t colon = field.find(':');
        // The name must be a token right up to the colon. A blank before the colon, an empty name
        // or a continuation line that starts with a blank therefore refuses the whole head.
        if (colon == std::string_view::npos || !IsToken(field.substr(0, colon))) {
            return std::nullopt;
        }
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = Trimmed(field.substr(colon + 1));
        if (SameWord(name, "Host")) {
            host = true;
        } else if (SameWord(name, "Connection") && NamesOption(value, "close")) {
            request.close = true;
        } else if ((SameWord(name, "Content-Length") && value != "0") ||
                   SameWord(name, "Transfer-Encoding")) {
            // The bytes of an unread body would otherwise be taken for the start of the next
            // request. The length is compared as text, so "0" leaves `close` alone while "00" sets
            // it.
            request.close = true;
        }
    }
    // RFC 9112: a server must answer 400 to an HTTP/1.1 request without Host.
    if (!host && version == "HTTP/1.1") {
        return std::nullopt;
    }
    return request;
}

bool WantsView(const RequestHead& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        return false;
    }
    // The prefix counts only with something after it. A serial number that no attenuator has still
    // gives true, because only the view can tell; Answer then gives 404.
    return request.path == "/" || request.path == "/lxi/identification" ||
           (request.path.size() > kDevicePrefix.size() &&
            request.path.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0);
}

Response ErrorResponse(int status) {
    Response response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    // The body repeats the status line's words, such as "404 Not Found\n". A status without a case
    // in Reason reads "Error" in both places.
    response.body = std::to_string(status) + ' ' + Reason(status) + '\n';
    if (status == 405) {
        response.fields = std::string("Allow: ") + kAllowed + "\r\n";
    }
    return response;
}

Response Answer(const RequestHead& request, const WebView& view) {
    if (request.method != "GET" && request.method != "HEAD") {
        return ErrorResponse(405);
    }
    Response response;
    if (request.path == "/") {
        response.contentType = "text/html; charset=utf-8";
        response.body = WelcomePage(view);
        return response;
    }
    if (request.path == "/lxi/identification") {
        response.contentType = "text/xml; charset=utf-8";
        response.body = IdentificationDocument(view);
        return response;
    }
    // The path is already decoded, so what follows the prefix compares directly with a device's
    // serial number, undoing the escapes of DeviceIdentificationPath.
    if (request.path.size() > kDevicePrefix.size() &&
        request.path.compare(0, kDevicePrefix.size(), kDevicePrefix) == 0) {
        auto document = DeviceIdentificationDocument(
            view, std::string_view(request.path).substr(kDevicePrefix.size()));
        if (document) {
            response.contentType = "text/xml; charset=utf-8";
            response.body = std::move(*document);
            return response;
        }
    }
    return ErrorResponse(404);
}

std::string Serialise(const Response& response, bool close, bool headOnly) {
    // Content-Length is taken from the body even when the body is left out, so a HEAD answer gives
    // the length that GET would. The extra fields go straight before the Connection line, which is
    // why they must end in CR LF themselves.
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + ' ' +
                      Reason(response.status) + "\r\nContent-Type: " + response.contentType +
                      "\r\nContent-Length: " + std::to_string(response.body.size()) +
                      "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n" +
                      response.fields + (close ? "Connection: close\r\n" : "") + "\r\n";
    if (!headOnly) {
        out += response.body;
    }
    return out;
}

}  // namespace scpi::web
