// The HTTP door's reading of request heads and its escaping of device strings.
//
// The input is what a client sends. Where HeadEnd finds an end, it is just past the first blank
// line and no shorter prefix has one. A head that parses has a path from the root and a token for
// a method; its answer is one of the door's statuses, with a Content-Length that is the body's,
// and a view is taken only for reads. The input as a device's strings: the escaped text carries
// no markup character but the ampersands of its own references, and no control character; on
// the page they add no tag.
#include <algorithm>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "server/http/http_exchange.h"
#include "server/http/web_view.h"

namespace {

void CheckEscaped(std::string_view escaped) {
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        FUZZ_CHECK(c != '<' && c != '>' && c != '"' && c != '\'');
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r');
        if (c == '&') {
            const std::string_view rest = escaped.substr(i);
            FUZZ_CHECK(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 ||
                       rest.rfind("&gt;", 0) == 0 || rest.rfind("&quot;", 0) == 0 ||
                       rest.rfind("&#39;", 0) == 0);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto copy = fuzz::ExactCopy(data, size);
    const std::string_view received(reinterpret_cast<const char*>(copy.get()), size);

    const auto end = scpi::web::HeadEnd(received);
    if (end) {
        FUZZ_CHECK(*end <= received.size() && *end >= 2);
        FUZZ_CHECK(received[*end - 1] == '\n');
        FUZZ_CHECK(!scpi::web::HeadEnd(received.substr(0, *end - 1)));
    }
    const auto request = scpi::web::ParseRequestHead(received.substr(0, end.value_or(size)));
    if (request) {
        FUZZ_CHECK(!request->path.empty() && request->path.front() == '/');
        FUZZ_CHECK(!request->method.empty());
        if (scpi::web::WantsView(*request)) {
            FUZZ_CHECK(request->method == "GET" || request->method == "HEAD");
        }
        const scpi::web::Response response = scpi::web::Answer(*request, {});
        FUZZ_CHECK(response.status == 200 || response.status == 404 || response.status == 405);
        const std::string text = scpi::web::Serialise(response, request->close, false);
        FUZZ_CHECK(text.find("\r\nContent-Length: " + std::to_string(response.body.size()) +
                             "\r\n") != std::string::npos);
        FUZZ_CHECK(text.size() > response.body.size() &&
                   text.compare(text.size() - response.body.size(), std::string::npos,
                                response.body) == 0);
    }

    const std::string device(received);
    CheckEscaped(scpi::web::MarkupEscaped(device));
    // The device's strings add no tag to the page: it has as many as with plain ones.
    scpi::web::WebView view;
    view.attenuators = {{device, device, device, 7}};
    scpi::web::WebView plain;
    plain.attenuators = {{"p", "s", "m", 7}};
    const auto tags = [](const std::string& page) {
        return std::count(page.begin(), page.end(), '<');
    };
    FUZZ_CHECK(tags(scpi::web::WelcomePage(view)) == tags(scpi::web::WelcomePage(plain)));
    return 0;
}
