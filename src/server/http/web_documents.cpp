/*
 * Writes the welcome page and the two kinds of LXI identification document, the server's and a
 * single attenuator's, as text built from a WebView. Both XML documents go through Opening, a
 * fixed sequence of elements, Interface and Closing, and Element escapes the values it is given.
 * The welcome page joins its HTML directly and has to call MarkupEscaped on the view's texts
 * itself. ResourceStrings serves the page and the documents alike, so a client finds an attenuator
 * under the same names in all of them. The view is only read.
 */
#include <cstdio>

#include "server/http/web_view.h"

namespace scpi::web {

namespace {

// XML compares a namespace character by character, so any change here, even of a slash, makes the
// elements unknown to a reader of the schema.
constexpr const char* kNamespace = "http://www.lxistandard.org/InstrumentIdentification/1.0";
constexpr const char* kManufacturer = "Dravix";
// The LXI version whose identification schema (InstrumentIdentification 1.0) the documents
// follow; it says what the document is, not that the server is certified.
constexpr const char* kLxiVersion = "1.4";

std::string BaseUrl(const WebView& view) {
    std::string url = "http://" + view.host;
    if (view.doors.http != 80) {
        url += ':' + std::to_string(view.doors.http);
    }
    return url;
}

// The text is the same for all attenuators, as they share one socket. WelcomePage compares against
// it to see which resource string needs a choosing line.
std::string SocketString(const WebView& view) {
    return "TCPIP::" + view.host + "::" + std::to_string(view.doors.scpi) + "::SOCKET";
}

// Tests whether there is a level, not what it is: a level of 0 reads "0 dB", and only a missing
// one reads "unknown".
std::string LevelText(const AttenuatorOverview& device) {
    return device.level ? std::to_string(*device.level) + " dB" : "unknown";
}

std::string ModelOf(const AttenuatorOverview& device) {
    return device.product.empty() ? "Step attenuator" : device.product;
}

// Only the value is escaped. The name goes in as it stands, so it must be a valid element name
// from the code and never text from the view.
void Element(std::string& out, const char* indent, const char* name, std::string_view value) {
    out += indent;
    out += '<';
    out += name;
    out += '>';
    out += MarkupEscaped(value);
    out += "</";
    out += name;
    out += ">\n";
}

// The network interface the client reached, every element the schema asks for in its order.
void Interface(std::string& out, const WebView& view, const std::vector<std::string>& strings) {
    // The xsi prefix used here is declared on the root element by Opening, so this text is
    // well-formed only within a document begun there.
    out += "  <Interface xsi:type=\"NetworkInformation\" InterfaceType=\"LXI\" IPType=\"";
    // A colon occurs in IPv6 addresses and never in dotted IPv4 ones, so it decides the type.
    out += view.address.find(':') == std::string::npos ? "IPv4" : "IPv6";
    out += '"';
    // The name is empty when no interface was found for the address; the attribute is then left
    // out rather than written empty.
    if (!view.network.name.empty()) {
        out += " InterfaceName=\"" + MarkupEscaped(view.network.name) + '"';
    }
    out += ">\n";
    for (const std::string& resource : strings) {
        Element(out, "    ", "InstrumentAddressString", resource);
    }
    Element(out, "    ", "Hostname", view.hostName);
    Element(out, "    ", "IPAddress", view.address);
    Element(out, "    ", "SubnetMask", view.network.subnetMask);
    Element(out, "    ", "MACAddress", view.network.macAddress);
    Element(out, "    ", "Gateway", view.network.gateway);
    Element(out, "    ", "DHCPEnabled", view.network.dhcp ? "true" : "false");
    Element(out, "    ", "AutoIPEnabled", view.network.autoIp ? "true" : "false");
    out += "  </Interface>\n";
}

// The attenuators need no driver beyond a VISA library: the welcome page, which gives their
// resource strings and the lines that choose them, is what a user needs to reach one.
void DriverUrl(std::string& out, const WebView& view) {
    Element(out, "  ", "DriverURL", BaseUrl(view) + "/");
}

// After the interfaces: the LXI version the document follows.
void Closing(std::string& out) {
    // Ends the root element that Opening began, so no element can be added after this call.
    Element(out, "  ", "LXIVersion", kLxiVersion);
    out += "</LXIDevice>\n";
}

// An XML declaration is allowed only at the very start of a document, so `out` has to be empty
// here.
void Opening(std::string& out) {
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LXIDevice xmlns=\"";
    out += kNamespace;
    out += "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
}

}  // namespace

// Serves element text and quoted attributes, in HTML and XML alike. It is to be applied once, when
// the text is put into markup: "a<b" becomes "a&lt;b", and a second pass would turn that into
// "a&amp;lt;b".
std::string MarkupEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // The numeric form is understood by both XML and HTML, whereas the name &apos; was not
            // part of HTML 4.
            case '\'':
                out += "&#39;";
                break;
            default:
                // XML 1.0 forbids these control characters even as references, and one of them
                // would make the whole document unreadable. The cast keeps bytes from 0x80 up from
                // comparing as negative, so UTF-8 text passes unchanged.
                if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Never returns an empty list, because the socket string is always added. The INSTR string comes
// first when there is one, and IdentificationDocument relies on that order when it takes the
// front.
std::vector<std::string> ResourceStrings(const WebView& view, const AttenuatorOverview& device) {
    std::vector<std::string> strings;
    // The serial number is the device name within the INSTR string, so an attenuator without one
    // is reached through the socket alone.
    if (view.doors.vxi11 && !device.serial.empty()) {
        strings.push_back("TCPIP::" + view.host + "::" + device.serial + "::INSTR");
    }
    strings.push_back(SocketString(view));
    return strings;
}

std::string ChoosingLine(const AttenuatorOverview& device) {
    // A quoted string as SCPI writes one: its quotes doubled.
    const auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            // Writes the character first and then a second quote if it was one, so a"b becomes
            // "a""b".
            out += c;
            if (c == '"') {
                out += '"';
            }
        }
        return out + '"';
    };
    // The serial number is preferred, and the path is used only for an attenuator that has none.
    return device.serial.empty() ? "DEV:SEL " + quoted(device.path)
                                 : "DEV:SEL:SER " + quoted(device.serial);
}

// Leaves the characters that URLs reserve for no purpose and escapes the rest, so a serial number
// "A/1" becomes "A%2F1" and stays one path segment. The request parser's decoding restores it.
std::string DeviceIdentificationPath(std::string_view serial) {
    std::string path = "/lxi/identification/";
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= 'a' && byte <= 'z') || c == '-' || c == '.' || c == '_' || c == '~') {
            path += c;
        } else {
            // Room for '%', two digits and the terminator. The byte is unsigned, so it never
            // prints as more than two digits.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            path += escaped;
        }
    }
    return path;
}

std::string IdentificationDocument(const WebView& view) {
    std::string out;
    Opening(out);
    Element(out, "  ", "Manufacturer", kManufacturer);
    Element(out, "  ", "Model", "Dravix attenuator server");
    // The server is no device with a serial number of its own; the host it runs on names it.
    Element(out, "  ", "SerialNumber", view.hostName);
    Element(out, "  ", "FirmwareRevision", view.version);
    // The count covers all attenuators, including those without a serial number, so it can exceed
    // the number of DeviceURI entries below.
    Element(out, "  ", "ManufacturerDescription",
            "Step attenuator server, " + std::to_string(view.attenuators.size()) +
                (view.attenuators.size() == 1 ? " attenuator" : " attenuators") + " attached");
    Element(out, "  ", "HomepageURL", BaseUrl(view) + "/");
    DriverUrl(out, view);
    // The enclosing element is opened at the first attenuator that has a serial number, so a
    // server without any writes no empty list.
    bool listed = false;
    for (const AttenuatorOverview& device : view.attenuators) {
        if (device.serial.empty()) {
            continue;
        }
        if (!listed) {
            out += "  <ConnectedDevices>\n";
            listed = true;
        }
        Element(out, "    ", "DeviceURI", BaseUrl(view) + DeviceIdentificationPath(device.serial));
    }
    if (listed) {
        out += "  </ConnectedDevices>\n";
    }
    Element(out, "  ", "UserDescription", "Dravix attenuator server on " + view.hostName);
    Element(out, "  ", "IdentificationURL", BaseUrl(view) + "/lxi/identification");
    std::vector<std::string> strings;
    for (const AttenuatorOverview& device : view.attenuators) {
        // The same condition as in ResourceStrings, which makes front() the INSTR string. Without
        // it, front() would be the shared socket string, repeated for each such attenuator; that
        // one is added once, after the loop.
        if (view.doors.vxi11 && !device.serial.empty()) {
            strings.push_back(ResourceStrings(view, device).front());
        }
    }
    strings.push_back(SocketString(view));
    Interface(out, view, strings);
    Closing(out);
    return out;
}

std::optional<std::string> DeviceIdentificationDocument(const WebView& view,
                                                        std::string_view serial) {
    for (const AttenuatorOverview& device : view.attenuators) {
        // The match is exact, including case. An empty serial number is ruled out first, so that
        // an empty request cannot pick an attenuator that has none.
        if (device.serial.empty() || device.serial != serial) {
            continue;
        }
        std::string out;
        Opening(out);
        Element(out, "  ", "Manufacturer", kManufacturer);
        Element(out, "  ", "Model", ModelOf(device));
        Element(out, "  ", "SerialNumber", device.serial);
        Element(out, "  ", "FirmwareRevision", view.version);
        Element(out, "  ", "ManufacturerDescription",
                "USB step attenuator, 0 to 30 dB in 1 dB steps, at " + device.path);
        Element(out, "  ", "HomepageURL", BaseUrl(view) + "/");
        DriverUrl(out, view);
        Element(out, "  ", "UserDescription",
                ModelOf(device) + " " + device.serial + " on " + view.hostName);
        Element(out, "  ", "IdentificationURL", BaseUrl(view) + DeviceIdentificationPath(serial));
        // Lists this attenuator's own strings, where the server's document gathers those of all of
        // them.
        Interface(out, view, ResourceStrings(view, device));
        Closing(out);
        return out;
    }
    // No attenuator in this view has the serial number; Answer turns this into a 404.
    return std::nullopt;
}

std::string WelcomePage(const WebView& view, int refreshSeconds) {
    // The refresh interval is written twice, here for the browser and in the footer for the
    // reader, both from the same argument.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"refresh\" content=\"" +
        std::to_string(refreshSeconds) +
        "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>Dravix on " +
        MarkupEscaped(view.hostName) +
        "</title>\n<style>\n"
        "body{font-family:system-ui,sans-serif;margin:2rem auto;max-width:60rem;padding:0 1rem;"
        "color:#1d2430;background:#f6f7f9}\n"
        "h1{font-size:1.5rem;margin-bottom:.2rem}\n"
        ".host{color:#5a6473;margin-top:0}\n"
        "table{border-collapse:collapse;width:100%;background:#fff;"
        "box-shadow:0 1px 3px rgba(0,0,0,.12)}\n"
        "th,td{text-align:left;padding:.6rem .8rem;border-bottom:1px solid #e3e6ea;"
        "vertical-align:top}\n"
        "th{background:#2b3a55;color:#fff;font-weight:600}\n"
        "td.level{font-variant-numeric:tabular-nums;font-weight:600;white-space:nowrap}\n"
        "td.unknown{color:#8a93a0;font-weight:400}\n"
        "code{font-size:.9em}\n"
        "footer{color:#5a6473;font-size:.85rem;margin-top:1rem}\n"
        "</style>\n</head>\n<body>\n<h1>Dravix step attenuators</h1>\n<p class=\"host\">";
    out += MarkupEscaped(view.hostName) + " (" + MarkupEscaped(view.address) + "), Dravix " +
           MarkupEscaped(view.version) + "</p>\n";
    if (view.attenuators.empty()) {
        out += "<p>No attenuator is attached.</p>\n";
    } else {
        out +=
            "<table>\n<tr><th>Attenuator</th><th>Serial number</th><th>Last level "
            "written</th><th>VISA resource strings</th></tr>\n";
        for (const AttenuatorOverview& device : view.attenuators) {
            out += "<tr><td>" + MarkupEscaped(ModelOf(device)) + "<br><code>" +
                   MarkupEscaped(device.path) + "</code></td><td>" +
                   MarkupEscaped(device.serial.empty() ? "none" : device.serial) + "</td>";
            // The second class greys the cell out, and it follows the same test as LevelText, so
            // colour and text agree.
            out += device.level ? "<td class=\"level\">" : "<td class=\"level unknown\">";
            out += LevelText(device) + "</td><td>";
            // The attenuator's own INSTR name first; the raw socket is every attenuator's, so
            // beside it the line that chooses this one on a connection.
            bool first = true;
            for (const std::string& resource : ResourceStrings(view, device)) {
                // The std::string makes this a concatenation; two plain character pointers could
                // not be added.
                out += (first ? "" : "<br>") + std::string("<code>") + MarkupEscaped(resource) +
                       "</code>";
                // Recognised by its text and not by its position, since it is the second of two
                // strings or the only one. The choosing line is escaped as a whole, because its
                // quotes are markup characters too.
                if (resource == SocketString(view)) {
                    out += " then <code>" + MarkupEscaped(ChoosingLine(device)) + "</code>";
                }
                first = false;
            }
            out += "</td></tr>\n";
        }
        out += "</table>\n";
    }
    out +=
        "<footer>Nothing is read back from the attenuators: the level is the one this server "
        "last wrote. The identification document is at <a href=\"/lxi/identification\">"
        "/lxi/identification</a>. This page refreshes itself every " +
        std::to_string(refreshSeconds) + " s.</footer>\n</body>\n</html>\n";
    return out;
}

}  // namespace scpi::web
