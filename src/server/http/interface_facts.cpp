/*
 * Finds the interface that holds a given address and describes it from the system's own tables.
 * ReadInterfaceFacts first fills in neutral values and replaces them only where a source answers,
 * so its early returns still give a complete result. On Linux getifaddrs supplies the name and
 * mask; the name then leads to the hardware address in sysfs, the gateway in the route tables and,
 * through AddressIsLease, the lease state. The readers of table text take it as an argument and
 * make no system calls. Nothing is cached, so a later call sees later changes.
 */
#include "server/http/interface_facts.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#ifndef _WIN32
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace scpi::web {

namespace {

constexpr const char* kNoMacAddress = "00-00-00-00-00-00";

// Splits at runs of white space, so the padding of the route tables never produces an empty field.
// The fields point into `line` and are valid no longer than its text.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

// Passes lines without their line feed, and a final line feed adds no empty line. The callback
// cannot stop the walk, which is why the gateway readers test whether they already have a result.
template <typename Each>
void ForEachLine(std::string_view text, Each each) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Hexadecimal text of `bytes` bytes, in the order written; false when it is not that.
bool HexBytes(std::string_view text, std::size_t bytes, unsigned char* out) {
    // The exact length is what keeps the reads and writes below in bounds. When a later digit is
    // bad, `out` has already been partly written, so it is to be used only after true.
    if (text.size() != bytes * 2) {
        return false;
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        const int high = HexDigit(text[2 * i]);
        const int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}

#ifndef _WIN32

// A file that cannot be opened gives empty text, which the parsers turn into an empty result. It
// is read to its end rather than by size, since files under /proc report a size of zero.
std::string FileText(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string AddressText(const sockaddr* address) {
    // The buffer fits the longest IPv6 text and so IPv4 too. Other families, such as the packet
    // entries getifaddrs lists, leave it empty and match no address.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// Whether the kernel holds the address with a lifetime, as a DHCP client installs its lease; a
// fixed address is permanent. Asked over rtnetlink, the one place the kernel says it.
bool AddressIsLease(int family, const unsigned char* bytes, std::size_t length, unsigned index) {
    // A failure to open the socket or to send the request reads as a fixed address, so DHCP is
    // reported only when the kernel has confirmed it.
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return false;
    }
    // The kernel answers a dump at once; the time-out only keeps a wedged socket from holding
    // the server's loop.
    timeval timeout{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    struct {
        nlmsghdr header;
        ifaddrmsg message;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    // A dump returns all addresses of the family rather than a chosen one, so the interface and
    // the address are matched below.
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.message.ifa_family = static_cast<unsigned char>(family);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    bool lease = false;
    if (sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) < 0) {
        close(fd);
        return false;
    }
    std::vector<unsigned char> buffer(32768);
    // A dump can arrive in several datagrams, each with several messages. Reading goes on until
    // the closing message, an error, a malformed length, or a receive that fails or times out.
    for (bool done = false; !done;) {
        const ssize_t received = recv(fd, buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            break;
        }
        std::size_t at = 0;
        const auto size = static_cast<std::size_t>(received);
        while (at + sizeof(nlmsghdr) <= size) {
            nlmsghdr header;
            // Headers are copied out because the byte buffer holds no objects of these types to
            // point at.
            std::memcpy(&header, buffer.data() + at, sizeof header);
            // A length below the header's own size must end the loop: with zero, `at` would not
            // advance and the same message would be read for ever.
            if (header.nlmsg_len < sizeof header || at + header.nlmsg_len > size) {
                done = true;
                break;
            }
            if (header.nlmsg_type == NLMSG_DONE || header.nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            const std::size_t body = at + NLMSG_ALIGN(sizeof header);
            if (header.nlmsg_type == RTM_NEWADDR &&
                body + sizeof(ifaddrmsg) <= at + header.nlmsg_len) {
                ifaddrmsg message;
                std::memcpy(&message, buffer.data() + body, sizeof message);
                // The message has room for eight flag bits only. An IFA_FLAGS attribute carries
                // all 32 and replaces them when the kernel sends one.
                std::uint32_t flags = message.ifa_flags;
                bool matches = false;
                std::size_t attribute = body + NLMSG_ALIGN(sizeof message);
                // A message for another interface skips its attributes and so cannot match, which
                // matters when two interfaces hold the same address.
                while (message.ifa_index == index &&
                       attribute + sizeof(rtattr) <= at + header.nlmsg_len) {
                    rtattr head;
                    std::memcpy(&head, buffer.data() + attribute, sizeof head);
                    if (head.rta_len < sizeof head ||
                        attribute + head.rta_len > at + header.nlmsg_len) {
                        break;
                    }
                    const unsigned char* value = buffer.data() + attribute + RTA_ALIGN(sizeof head);
                    const std::size_t valueLength = head.rta_len - RTA_ALIGN(sizeof head);
                    // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL the
                    // host's own, so both are compared. The verdict waits until after the loop
                    // because the flags attribute may follow the address.
                    if ((head.rta_type == IFA_LOCAL || head.rta_type == IFA_ADDRESS) &&
                        valueLength == length && std::memcmp(value, bytes, length) == 0) {
                        matches = true;
                    } else if (head.rta_type == IFA_FLAGS && valueLength == sizeof flags) {
                        std::memcpy(&flags, value, sizeof flags);
                    }
                    // Attributes start at multiples of four: one of 9 bytes is followed by the
                    // next at 12, while an IPv4 address, 4 + 4 bytes, needs no padding.
                    attribute += RTA_ALIGN(head.rta_len);
                }
                if (matches) {
                    lease = (flags & IFA_F_PERMANENT) == 0;
                }
            }
            at += NLMSG_ALIGN(header.nlmsg_len);
        }
    }
    close(fd);
    return lease;
}

#endif

}  // namespace

std::string GatewayFromRoutes(std::string_view routes, std::string_view interface) {
    // The first default route listed wins; metrics are not compared. The heading line drops out by
    // itself, as its second field is a word and not eight zeros.
    std::string gateway;
    ForEachLine(routes, [&](std::string_view line) {
        const auto fields = Fields(line);
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...: a default route has
        // destination and mask 0, and the gateway flag (2).
        if (!gateway.empty() || fields.size() < 8 || fields[0] != interface ||
            fields[1] != "00000000" || fields[7] != "00000000") {
            return;
        }
        unsigned char bytes[4];
        // The flags are four hexadecimal digits and the gateway bit lies in the last. "0003" gives
        // 3, and 3 & 2 is set; "0001" is a route without a gateway.
        const int flags = fields[3].size() == 4 ? HexDigit(fields[3][3]) : -1;
        if (!HexBytes(fields[2], 4, bytes) || flags < 0 || (flags & 2) == 0) {
            return;
        }
        // The field is the address as the host stores it, little-endian: its bytes reversed.
        char text[16];
        // "0101A8C0" is read as 01 01 A8 C0 and printed from the back as 192.168.1.1. Sixteen
        // characters hold the longest address, 15 characters, and its terminator.
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[3], bytes[2], bytes[1], bytes[0]);
        gateway = text;
    });
    return gateway;
}

namespace {

// An IPv6 address as RFC 5952 writes it (lower-case groups without leading zeros, the longest
// run of two or more zero groups, the first of equals, as "::"), here rather than the system's
// inet_ntop so that reading a route table is the same text on every platform.
std::string Ipv6Text(const unsigned char (&bytes)[16]) {
    unsigned groups[8];
    for (int i = 0; i < 8; ++i) {
        // The bytes are in network order, high byte first: FE 80 becomes the group fe80.
        groups[i] = (static_cast<unsigned>(bytes[2 * i]) << 8) | bytes[2 * i + 1];
    }
    int runStart = -1;
    int runLength = 0;
    for (int i = 0; i < 8;) {
        int j = i;
        while (j < 8 && groups[j] == 0) {
            ++j;
        }
        // The strict comparison keeps the first of two equally long runs, and the test for two
        // leaves a single zero group to be written as "0".
        if (j - i > runLength && j - i >= 2) {
            runStart = i;
            runLength = j - i;
        }
        // A non-zero group moves on by one; a run of zeros is jumped whole, so that its tail is
        // not measured again as a shorter run.
        i = j == i ? i + 1 : j;
    }
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            text += "::";
            // One less than the run, as the loop adds the last step. For fe80:0:0:0:0:0:0:1 the
            // run starts at 1 with length 6, so i goes to 6 and then 7, giving "fe80::1". The
            // colon test below adds none after "::".
            i += runLength - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':') {
            text += ':';
        }
        char group[8];
        std::snprintf(group, sizeof group, "%x", groups[i]);
        text += group;
    }
    return text;
}

}  // namespace

std::string GatewayFromIpv6Routes(std::string_view routes, std::string_view interface) {
    // A default route whose next hop is all zeros leads straight onto the link and names no
    // gateway, so it is passed over.
    std::string gateway;
    ForEachLine(routes, [&](std::string_view line) {
        const auto fields = Fields(line);
        // destination, its prefix length, source, its prefix length, next hop, metric,
        // reference count, use, flags, interface: a default route is ::/0 with a next hop.
        if (!gateway.empty() || fields.size() < 10 || fields[9] != interface || fields[1] != "00" ||
            fields[0] != std::string(32, '0') || fields[4] == std::string(32, '0')) {
            return;
        }
        unsigned char bytes[16];
        if (!HexBytes(fields[4], 16, bytes)) {
            return;
        }
        // Unlike the IPv4 table, this one writes addresses in network order, so the bytes are used
        // as they stand.
        gateway = Ipv6Text(bytes);
    });
    return gateway;
}

std::string MacAddressText(std::string_view sysfsAddress) {
    while (!sysfsAddress.empty() && std::isspace(static_cast<unsigned char>(sysfsAddress.back()))) {
        sysfsAddress.remove_suffix(1);
    }
    // Six bytes take 12 digits and 5 separators. A longer hardware address gives empty text, and
    // ReadInterfaceFacts then keeps its zeros.
    if (sysfsAddress.size() != 17) {
        return {};
    }
    std::string text;
    for (std::size_t i = 0; i < 17; ++i) {
        const char c = sysfsAddress[i];
        // The separators stand at 2, 5, 8, 11 and 14, the positions that leave 2 when divided by
        // 3; the rest must be hexadecimal digits.
        if (i % 3 == 2) {
            if (c != ':') {
                return {};
            }
            text += '-';
        } else if (HexDigit(c) < 0) {
            return {};
        } else {
            text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

InterfaceFacts ReadInterfaceFacts(const std::string& address) {
    const bool ipv6 = address.find(':') != std::string::npos;
    InterfaceFacts facts;
    facts.subnetMask = ipv6 ? "::" : "0.0.0.0";
    facts.gateway = facts.subnetMask;
    facts.macAddress = kNoMacAddress;
    // Link-local: 169.254.0.0/16, fe80::/10 (fe80 to febf).
    std::string lower;
    for (const char c : address.substr(0, 4)) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The ten fixed bits of fe80::/10 end within the third digit, which can then be 8, 9, a or b:
    // "fe80::1" passes and "fec0::1" does not. The size test comes first because lower[2] needs
    // it.
    facts.autoIp = ipv6 ? lower.size() == 4 && lower.compare(0, 2, "fe") == 0 &&
                              std::string_view("89ab").find(lower[2]) != std::string_view::npos
                        : address.rfind("169.254.", 0) == 0;
#ifndef _WIN32
    unsigned char bytes[16] = {};
    // Text that is no address of its family stops here with the neutral values. The bytes it
    // yields, in network order, are what AddressIsLease later compares with the kernel's.
    if (inet_pton(ipv6 ? AF_INET6 : AF_INET, address.c_str(), bytes) != 1) {
        return facts;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return facts;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // The comparison is between texts, so an IPv6 address has to be spelled as inet_ntop
        // writes it, in lower case and shortened.
        if (entry->ifa_addr != nullptr && AddressText(entry->ifa_addr) == address &&
            entry->ifa_addr->sa_family == (ipv6 ? AF_INET6 : AF_INET)) {
            facts.name = entry->ifa_name;
            if (entry->ifa_netmask != nullptr) {
                facts.subnetMask = AddressText(entry->ifa_netmask);
            }
            break;
        }
    }
    // The name and mask were copied into `facts`, so nothing points into the list once it is
    // freed.
    freeifaddrs(list);
    if (facts.name.empty()) {
        return facts;
    }
    const std::string mac = MacAddressText(FileText("/sys/class/net/" + facts.name + "/address"));
    if (!mac.empty()) {
        facts.macAddress = mac;
    }
    const std::string gateway =
        ipv6 ? GatewayFromIpv6Routes(FileText("/proc/net/ipv6_route"), facts.name)
             : GatewayFromRoutes(FileText("/proc/net/route"), facts.name);
    if (!gateway.empty()) {
        facts.gateway = gateway;
    }
    // DHCP is IPv4's: an IPv6 address with a lifetime is as often one the host formed itself.
    facts.dhcp = !ipv6 && !facts.autoIp &&
                 AddressIsLease(AF_INET, bytes, 4, if_nametoindex(facts.name.c_str()));
#endif
    return facts;
}

}  // namespace scpi::web
