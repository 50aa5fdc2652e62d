// The HTTP door's text: reading request heads, answering them, and the documents and page it
// serves, with device strings that would break the markup.
#include <gtest/gtest.h>

#include <cstring>

#include "server/adverts/service_adverts.h"
#include "server/http/http_exchange.h"
#include "server/http/interface_facts.h"
#include "server/http/web_view.h"

namespace {

using scpi::web::ParseRequestHead;

// One request head and what reading it must give. path and close are compared only when valid is
// true, so the rejected cases leave them at "" and false.
struct HeadCase {
    const char* head;
    bool valid;
    const char* path;
    bool close;
};

class RequestHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeadTest, ReadsWhatHttpAllowsAndNothingElse) {
    const HeadCase& c = GetParam();
    const auto request = ParseRequestHead(c.head);
    ASSERT_EQ(request.has_value(), c.valid) << c.head;
    if (request) {
        EXPECT_EQ(request->path, c.path) << c.head;
        EXPECT_EQ(request->close, c.close) << c.head;
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, RequestHeadTest, ::testing::Values(
    HeadCase{"GET / HTTP/1.1\r\nHost: a\r\n\r\n", true, "/", false},
    HeadCase{"GET /lxi/identification?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", true, "/lxi/identification", false},
    HeadCase{"GET /lxi/identification/SIM%200%2F1 HTTP/1.1\r\nHost: a\r\n\r\n", true, "/lxi/identification/SIM 0/1", false},
    HeadCase{"GET / HTTP/1.1\nHost: a\n\n", true, "/", false},
    HeadCase{"GET / HTTP/1.0\r\n\r\n", true, "/", true},
    HeadCase{"GET / HTTP/1.1\r\nHost: a\r\nConnection: keep-alive, Close\r\n\r\n", true, "/", true},
    HeadCase{"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\n", true, "/", true},
    HeadCase{"GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", true, "/", false},
    HeadCase{"GET / HTTP/1.1\r\n\r\n", false, "", false},
    HeadCase{"GET / HTTP/2.0\r\nHost: a\r\n\r\n", false, "", false},
    HeadCase{"GET  / HTTP/1.1\r\nHost: a\r\n\r\n", false, "", false},
    HeadCase{"GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n", false, "", false},
    HeadCase{"GET /%4 HTTP/1.1\r\nHost: a\r\n\r\n", false, "", false},
    HeadCase{"GET /%zz HTTP/1.1\r\nHost: a\r\n\r\n", false, "", false},
    HeadCase{"G(T / HTTP/1.1\r\nHost: a\r\n\r\n", false, "", false},
    HeadCase{"GET / HTTP/1.1\r\nHost a\r\n\r\n", false, "", false},
    HeadCase{"GET / HTTP/1.1\r\nBad Name: x\r\nHost: a\r\n\r\n", false, "", false}));
// clang-format on

TEST(HeadEnd, FindsTheBlankLineOnly) {
    // The last field has ended but no empty line follows, so the head is incomplete and more has
    // to be read.
    EXPECT_EQ(scpi::web::HeadEnd("GET / HTTP/1.1\r\nHost: a\r\n"), std::nullopt);
    // The result is the offset just past the blank line: 14 + 2 for the request line, 7 + 2 for
    // Host and 2 for the empty line make 27. "NEXT" starts there and belongs to whatever follows.
    // With bare line feeds the same sum is 15 + 8 + 1 = 24.
    EXPECT_EQ(scpi::web::HeadEnd("GET / HTTP/1.1\r\nHost: a\r\n\r\nNEXT"), 27u);
    EXPECT_EQ(scpi::web::HeadEnd("GET / HTTP/1.1\nHost: a\n\nNEXT"), 24u);
    EXPECT_EQ(scpi::web::HeadEnd("\r"), std::nullopt);
}

// The state shared by the document tests, built afresh for each caller so that a test may change
// its copy. The three attenuators differ on purpose: one has markup characters in its serial and
// model, one a control character in its path, no model and no known level, one no serial number.
// Each lists path, serial, model and level in dB.
scpi::web::WebView View() {
    scpi::web::WebView view;
    view.host = "192.0.2.7";
    view.address = "192.0.2.7";
    view.hostName = "bench<1>";
    view.version = "1.2.3";
    view.doors.scpi = 5025;
    view.doors.http = 8080;
    view.attenuators = {{"sim://a", "A&1", "Step <b>\"x\"</b>", 12},
                        {"sim://b\x01", "B 2", "", std::nullopt},
                        {"sim://c", "", "Nameless", 3}};
    return view;
}

// A request by method and decoded path, with the status and type it must get. The paths are
// already past ParseRequestHead, so "B 2" is written with its space.
struct RouteCase {
    const char* method;
    const char* path;
    int status;
    const char* contentType;  // its start
};

class AnswerTest : public ::testing::TestWithParam<RouteCase> {};

// The method is judged before the path: DELETE on "/nowhere" gives 405, not 404.
// "/lxi/identification/" must give 404 even though View has an attenuator whose serial is empty,
// so an empty name must not match it.
TEST_P(AnswerTest, ServesOnlyItsDocumentsAndOnlyToReads) {
    const RouteCase& c = GetParam();
    const scpi::web::RequestHead request{c.method, c.path, false};
    const auto response = scpi::web::Answer(request, View());
    EXPECT_EQ(response.status, c.status) << c.method << ' ' << c.path;
    // Only the start is compared, which leaves room for parameters after the media type.
    EXPECT_EQ(response.contentType.rfind(c.contentType, 0), 0u) << response.contentType;
    // Checks both directions: a 405 has to name the methods allowed, and no other status may carry
    // that field.
    EXPECT_EQ(response.fields.find("Allow: GET, HEAD") != std::string::npos, c.status == 405);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, AnswerTest, ::testing::Values(
    RouteCase{"GET", "/", 200, "text/html"},
    RouteCase{"HEAD", "/", 200, "text/html"},
    RouteCase{"GET", "/lxi/identification", 200, "text/xml"},
    RouteCase{"GET", "/lxi/identification/A&1", 200, "text/xml"},
    RouteCase{"GET", "/lxi/identification/B 2", 200, "text/xml"},
    RouteCase{"GET", "/lxi/identification/", 404, "text/plain"},
    RouteCase{"GET", "/lxi/identification/NONE", 404, "text/plain"},
    RouteCase{"GET", "/index.html", 404, "text/plain"},
    RouteCase{"POST", "/", 405, "text/plain"},
    RouteCase{"PUT", "/lxi/identification", 405, "text/plain"},
    RouteCase{"DELETE", "/nowhere", 405, "text/plain"}));
// clang-format on

TEST(WebDocuments, EscapeEverythingTheDevicesSay) {
    const scpi::web::WebView view = View();
    const std::string page = scpi::web::WelcomePage(view);
    // No device text may come through as markup. This also means the page's own markup can't use a
    // plain <b> tag, or the check would fail for the wrong reason.
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("Step &lt;b&gt;&quot;x&quot;&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(page.find("A&amp;1"), std::string::npos);
    EXPECT_NE(page.find("bench&lt;1&gt;"), std::string::npos);
    // A control character has no place in the page, so the one in the second attenuator's path
    // must not come through.
    EXPECT_EQ(page.find('\x01'), std::string::npos);
    const std::string document = scpi::web::IdentificationDocument(view);
    EXPECT_EQ(document.find("bench<1>"), std::string::npos);
    EXPECT_NE(document.find("<SerialNumber>bench&lt;1&gt;</SerialNumber>"), std::string::npos);
    // The serial goes into the URL percent-encoded, and the URL into the XML escaped.
    EXPECT_NE(
        document.find("<DeviceURI>http://192.0.2.7:8080/lxi/identification/A%261</DeviceURI>"),
        std::string::npos);
    // A space becomes %20 here, whereas the VXI-11 resource string in the same document keeps it
    // as a space.
    EXPECT_NE(document.find("/lxi/identification/B%202</DeviceURI>"), std::string::npos);
}

// Cuts the page into one stretch per attenuator, so that a level is looked for beside its own
// device and a level shown in the wrong row is noticed.
TEST(WebDocuments, PageShowsEachLevelWrittenOrUnknown) {
    const std::string page = scpi::web::WelcomePage(View(), 4);
    // The 4 passed to WelcomePage has to come out as this attribute's value.
    EXPECT_NE(page.find("content=\"4\""), std::string::npos);
    const auto first = page.find("A&amp;1");
    const auto second = page.find("B 2");
    const auto third = page.find("Nameless");
    // The order must hold before the slices below are taken: their lengths are differences of
    // these unsigned positions, and a reversed pair would wrap round to a huge length.
    ASSERT_LT(first, second);
    ASSERT_LT(second, third);
    EXPECT_NE(page.substr(first, second - first).find(">12 dB<"), std::string::npos);
    // A level that was never written is an empty optional and must read as unknown, not as 0 dB,
    // which would be a setting.
    EXPECT_NE(page.substr(second, third - second).find(">unknown<"), std::string::npos);
    EXPECT_NE(page.substr(third).find(">3 dB<"), std::string::npos);
}

TEST(WebDocuments, ResourceStringsFollowTheDoorsServed) {
    scpi::web::WebView view = View();
    // A reference into view.attenuators. It stays good because the test changes only the doors and
    // the addresses, never the vector.
    const auto& device = view.attenuators[0];
    // With no VXI-11 port set, the raw socket is the only way in, although this device has a
    // serial number.
    EXPECT_EQ(scpi::web::ResourceStrings(view, device),
              std::vector<std::string>{"TCPIP::192.0.2.7::5025::SOCKET"});
    view.doors.vxi11 = 111;
    // host is the form that goes into URLs and resource strings, where an IPv6 address needs its
    // brackets; address is the bare text. Both have to be changed together. With a VXI-11 port set
    // as well, the INSTR name comes before the socket.
    view.host = "[fd00::7]";
    view.address = "fd00::7";
    EXPECT_EQ(scpi::web::ResourceStrings(view, device),
              (std::vector<std::string>{"TCPIP::[fd00::7]::A&1::INSTR",
                                        "TCPIP::[fd00::7]::5025::SOCKET"}));
    // Without a serial number there is no VXI-11 device name.
    EXPECT_EQ(scpi::web::ResourceStrings(view, view.attenuators[2]).size(), 1u);
    const std::string document = scpi::web::IdentificationDocument(view);
    EXPECT_NE(document.find("TCPIP::[fd00::7]::A&amp;1::INSTR"), std::string::npos);
    // In XML only the markup characters change: "A&1" becomes "A&amp;1" while "B 2" stays as it
    // is, unlike in the DeviceURI.
    EXPECT_NE(document.find("TCPIP::[fd00::7]::B 2::INSTR"), std::string::npos);
    EXPECT_NE(document.find("IPType=\"IPv6\""), std::string::npos);
}

// Beside the raw socket, which every attenuator shares, the page gives the line that chooses
// each one: by serial number, by path without one; the INSTR name, where there is one, first.
TEST(WebDocuments, PageGivesEachAttenuatorsOwnWayIn) {
    scpi::web::WebView view = View();
    view.doors.vxi11 = 111;
    // A quote in a serial number is treated twice. Inside the SCPI string it is doubled, Q"1
    // becoming Q""1, and then each quote is written as &quot; for the page. The INSTR name isn't a
    // quoted string, so there the quote is only escaped.
    view.attenuators.push_back({"sim://d", "Q\"1", "Quoted", 1});
    const std::string page = scpi::web::WelcomePage(view);
    const struct {
        const char* instr;  // empty: none
        const char* choosing;
    } kRows[] = {
        {"TCPIP::192.0.2.7::A&amp;1::INSTR", "DEV:SEL:SER &quot;A&amp;1&quot;"},
        {"TCPIP::192.0.2.7::B 2::INSTR", "DEV:SEL:SER &quot;B 2&quot;"},
        {"", "DEV:SEL &quot;sim://c&quot;"},
        {"TCPIP::192.0.2.7::Q&quot;1::INSTR", "DEV:SEL:SER &quot;Q&quot;&quot;1&quot;"},
    };
    // Finds the first table row that opens with a data cell; the loop then goes from row to row in
    // the order of kRows, which is the order of view.attenuators.
    std::size_t at = page.find("<tr><td>");
    for (const auto& row : kRows) {
        // If the page has fewer rows than expected, at is npos, this search gives npos as well,
        // and the assertion below stops the test.
        const std::size_t end = page.find("</tr>", at);
        ASSERT_NE(end, std::string::npos);
        const std::string text = page.substr(at, end - at);
        const std::size_t socket = text.find("<code>TCPIP::192.0.2.7::5025::SOCKET</code>");
        ASSERT_NE(socket, std::string::npos) << text;
        // The choosing line must follow the socket string directly, so its position has to be the
        // socket's start plus that string's length. A line found elsewhere in the row doesn't
        // count.
        EXPECT_EQ(text.find(" then <code>" + std::string(row.choosing) + "</code>"),
                  socket + std::strlen("<code>TCPIP::192.0.2.7::5025::SOCKET</code>"))
            << text;
        if (*row.instr != '\0') {
            // Proves presence as well as order: a missing name gives npos, which is larger than
            // any position and fails the comparison.
            EXPECT_LT(text.find(row.instr), socket) << text;
        }
        at = page.find("<tr><td>", end);
    }
}

// The system's text behind the interface facts: routes, hardware addresses.
struct DefaultRouteCase {
    // Becomes the test's name through the generator at the end of the list, so it must be unique
    // and made of letters and digits.
    const char* name;
    const char* routes;
    const char* interface;
    // The expected text; empty when the interface has no usable default route.
    const char* gateway;
};

class GatewayTest : public ::testing::TestWithParam<DefaultRouteCase> {};

// The routes are in the layout of Linux's own tables. IPv4 addresses stand there as hexadecimal
// with the bytes reversed: 010200C0 is read from the end as C0 00 02 01, which is 192.0.2.1. IPv6
// addresses stand in their natural order. The interface name must match whole, so "eth01" is no
// answer for "eth0", a route without a gateway doesn't count, and a damaged number gives an empty
// result.
TEST_P(GatewayTest, IsTheInterfacesDefaultRoute) {
    const DefaultRouteCase& c = GetParam();
    // Picks the parser by the table's beginning: an IPv6 line starts with the destination, 32
    // zeros for the default route, while an IPv4 line starts with the interface name.
    const bool ipv6 = std::string(c.routes).find("00000000000000000000000000000000") == 0;
    EXPECT_EQ(ipv6 ? scpi::web::GatewayFromIpv6Routes(c.routes, c.interface)
                   : scpi::web::GatewayFromRoutes(c.routes, c.interface),
              c.gateway);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Routes, GatewayTest, ::testing::Values(
    DefaultRouteCase{"Default", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
                         "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
              "eth0", "192.0.2.1"},
    DefaultRouteCase{"OtherInterface", "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                                "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
              "eth0", "192.0.2.1"},
    DefaultRouteCase{"NoDefault", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n",
              "eth0", ""},
    DefaultRouteCase{"NotAGatewayRoute", "eth0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n",
              "eth0", ""},
    DefaultRouteCase{"Prefix", "eth01\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n",
              "eth0", ""},
    DefaultRouteCase{"Damaged", "eth0\t00000000\t01020XC0\t0003\t0\t0\t0\t00000000\n", "eth0", ""},
    DefaultRouteCase{"Ipv6Default",
              "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
              "fd000000000000000000000000000001 00000400 00000003 00000000 00000003     eth0\n",
              "eth0", "fd00::1"},
    // The next hop's text as RFC 5952 writes it: the longest run of zero groups (the first of
    // equals) as "::", a lone zero group kept, no compression without zeros.
    DefaultRouteCase{"Ipv6FirstOfEqualRuns",
              "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
              "20010db8000000000001000000000001 00000400 00000003 00000000 00000003     eth0\n",
              "eth0", "2001:db8::1:0:0:1"},
    DefaultRouteCase{"Ipv6LoneZeroGroup",
              "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
              "20010db8000000010001000100010001 00000400 00000003 00000000 00000003     eth0\n",
              "eth0", "2001:db8:0:1:1:1:1:1"},
    DefaultRouteCase{"Ipv6LinkLocalNextHop",
              "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
              "fe80000000000000021a2bfffe3c4d5e 00000400 00000003 00000000 00000003     eth0\n",
              "eth0", "fe80::21a:2bff:fe3c:4d5e"},
    DefaultRouteCase{"Ipv6OnLinkOnly",
              "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
              "00000000000000000000000000000000 00000400 00000003 00000000 00000001     eth0\n",
              "eth0", ""}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(InterfaceFacts, MacAddressesAsLxiWritesThem) {
    // A trailing line end is accepted, letters are raised and colons become hyphens.
    EXPECT_EQ(scpi::web::MacAddressText("00:1a:2b:3c:4d:5e\n"), "00-1A-2B-3C-4D-5E");
    EXPECT_EQ(scpi::web::MacAddressText("00:00:00:00:00:00"), "00-00-00-00-00-00");
    // Anything but six pairs of hexadecimal digits joined by colons gives an empty text: here a
    // pair is missing, next the separators are hyphens, then a "g" stands in the last pair.
    EXPECT_EQ(scpi::web::MacAddressText("00:1a:2b:3c:4d"), "");
    EXPECT_EQ(scpi::web::MacAddressText("00-1a-2b-3c-4d-5e"), "");
    EXPECT_EQ(scpi::web::MacAddressText("00:1a:2b:3c:4d:5g"), "");
}

// The system's own reading: loopback, on every Linux machine, and an address no interface has.
TEST(InterfaceFacts, ReadsTheInterfaceOfTheAddress) {
#ifndef _WIN32
    const scpi::web::InterfaceFacts loopback = scpi::web::ReadInterfaceFacts("127.0.0.1");
    EXPECT_EQ(loopback.name, "lo");
    EXPECT_EQ(loopback.subnetMask, "255.0.0.0");
    EXPECT_EQ(loopback.macAddress, "00-00-00-00-00-00");
    // No gateway is reported as the zero address here, whereas the route parsers above return an
    // empty text.
    EXPECT_EQ(loopback.gateway, "0.0.0.0");
    EXPECT_FALSE(loopback.dhcp);
    EXPECT_FALSE(loopback.autoIp);
#endif
    const scpi::web::InterfaceFacts none = scpi::web::ReadInterfaceFacts("169.254.77.77");
    EXPECT_EQ(none.name, "");
    EXPECT_EQ(none.subnetMask, "0.0.0.0");
    EXPECT_EQ(none.gateway, "0.0.0.0");
    EXPECT_TRUE(none.autoIp);
    EXPECT_EQ(scpi::web::ReadInterfaceFacts("fe80::1").subnetMask, "::");
}

// Compares the same response with and without its body, the last argument being the difference. As
// full must equal head plus body, the answer to HEAD carries every field of the full one,
// including the Content-Length of the body it leaves out.
TEST(WebDocuments, SerialisesHeadWithoutBody) {
    const auto response = scpi::web::ErrorResponse(405);
    const std::string full = scpi::web::Serialise(response, true, false);
    const std::string head = scpi::web::Serialise(response, true, true);
    EXPECT_EQ(full.rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u);
    EXPECT_NE(full.find("\r\nContent-Length: " + std::to_string(response.body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_NE(full.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(full, head + response.body);
}

// Each attenuator with a serial number gets one advert per service, grouped by attenuator. Three
// services for the two that have serials make six; the one without is passed over.
TEST(Adverts, OneSetPerAttenuatorWithItsTxtKeys) {
    const scpi::AttenuatorOverviews attenuators = {
        {"sim://a", "SIM0001", "Simulated step attenuator", {}},
        {"sim://b", "", "No serial", {}},
        {"sim://c", std::string(80, 'S'), "", 4}};
    // The ports are those of the raw socket, VXI-11 and HTTP, in that order; an empty one means
    // that door isn't served and its service isn't advertised.
    auto adverts = scpi::adverts::AdvertsFor({5025, std::nullopt, 8080}, "1.2.3", attenuators);
    ASSERT_EQ(adverts.size(), 6u);
    EXPECT_EQ(adverts[0].name, "Dravix Simulated step attenuator SIM0001");
    EXPECT_EQ(adverts[0].type, "_scpi-raw._tcp");
    EXPECT_EQ(adverts[0].port, 5025);
    EXPECT_EQ(adverts[0].txt,
              (std::vector<std::string>{"txtvers=1", "Manufacturer=Dravix",
                                        "Model=Simulated step attenuator", "SerialNumber=SIM0001",
                                        "FirmwareVersion=1.2.3"}));
    // The HTTP port is advertised under two types, _lxi._tcp and _http._tcp, both with port 8080.
    EXPECT_EQ(adverts[1].type, "_lxi._tcp");
    EXPECT_EQ(adverts[1].port, 8080);
    EXPECT_EQ(adverts[2].type, "_http._tcp");
    EXPECT_EQ(adverts[2].txt.back(), "path=/");
    // The second attenuator with a serial starts at index 3. Its 80-character serial would make
    // the name longer than the 63 bytes a DNS label can hold, so the name is cut to exactly that.
    EXPECT_EQ(adverts[3].name.size(), 63u);
    adverts = scpi::adverts::AdvertsFor({5025, 111, std::nullopt}, "1", attenuators);
    // Without the HTTP port both of its types go, leaving the raw socket and VXI-11: two services
    // for two attenuators.
    ASSERT_EQ(adverts.size(), 4u);
    EXPECT_EQ(adverts[1].type, "_vxi-11._tcp");
    EXPECT_EQ(adverts[1].port, 111);
}

}  // namespace
