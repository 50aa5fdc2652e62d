// What the HTTP door serves, built from plain values: the identification document, one for each
// attenuator, and the welcome page. Pure text, so that tests read them without a network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/attenuator_overview.h"
#include "server/http/interface_facts.h"

namespace scpi::web {

/// The server's doors as a client reaches them.
struct Doors {
    unsigned short scpi = 5025;
    /// The VXI-11 door (device name = an attenuator's serial number); unset while it is not
    /// served, and then no INSTR resource string is given.
    std::optional<unsigned short> vxi11;
    unsigned short http = 80;
};

struct WebView {
    /// The address the client reached, as a VISA resource string and a URL take it (an IPv6
    /// address in brackets).
    std::string host;
    /// The address alone, without brackets.
    std::string address;
    std::string hostName;
    std::string version;
    Doors doors;
    AttenuatorOverviews attenuators;
    /// The interface of `address`: the identification document's network facts.
    InterfaceFacts network;
};

/// "TCPIP::<host>::<serial>::INSTR" (with the VXI-11 door and a serial number), then
/// "TCPIP::<host>::<port>::SOCKET".
std::vector<std::string> ResourceStrings(const WebView& view, const AttenuatorOverview& device);

/// The line that chooses `device` on a connection of the raw socket, which every attenuator
/// shares: DEV:SEL:SER "<serial>" (DEV:SEL "<path>" without a serial number).
std::string ChoosingLine(const AttenuatorOverview& device);

/// The identification document of the server: the raw socket's resource string and every
/// attenuator's INSTR string in its Interface, and under ConnectedDevices the URL of each
/// attenuator's own document.
std::string IdentificationDocument(const WebView& view);

/// The document of the attenuator with serial number `serial`; nullopt when none has it.
std::optional<std::string> DeviceIdentificationDocument(const WebView& view,
                                                        std::string_view serial);

/// "/lxi/identification/<serial>", the serial percent-encoded.
std::string DeviceIdentificationPath(std::string_view serial);

/// The read-only welcome page, refreshing itself every `refreshSeconds`.
std::string WelcomePage(const WebView& view, int refreshSeconds = 5);

/// `text` with &, <, >, " and ' as character references, and control characters (which XML 1.0
/// cannot carry) as U+FFFD.
std::string MarkupEscaped(std::string_view text);

}  // namespace scpi::web
