// The network interface behind an address, as LXI's identification document describes it: its
// subnet mask, hardware address, default gateway and how its address was configured. Read from
// the system (Linux: getifaddrs, /sys/class/net, /proc/net/route and ipv6_route, the kernel's
// address flags); the readings of the system's text are plain functions of their own.
#pragma once

#include <string>
#include <string_view>

namespace scpi::web {

struct InterfaceFacts {
    std::string name;        ///< "eth0"; empty when no interface has the address
    std::string subnetMask;  ///< "255.255.255.0"; for IPv6 the prefix as a mask
    std::string macAddress;  ///< "00-1A-2B-3C-4D-5E", as LXI writes it
    std::string gateway;     ///< the interface's default gateway; the any-address without one
    bool dhcp = false;       ///< the address is a lease (it has a lifetime), not a fixed one
    bool autoIp = false;     ///< a link-local address the host gave itself (169.254/16, fe80::/10)
};

/// The facts of the interface that has `address` (an IPv4 or IPv6 address as text). Where no
/// interface has it, or the system tells nothing of it (Windows here), the values the
/// identification document can still carry: the any-address as mask and gateway, a MAC address
/// of zeros, neither DHCP nor AutoIP.
InterfaceFacts ReadInterfaceFacts(const std::string& address);

/// The default gateway of `interface` in the text of /proc/net/route (IPv4: hexadecimal fields in
/// the host's byte order, which is little-endian wherever this runs) or /proc/net/ipv6_route;
/// empty when the interface has no default route there.
std::string GatewayFromRoutes(std::string_view routes, std::string_view interface);
std::string GatewayFromIpv6Routes(std::string_view routes, std::string_view interface);

/// /sys/class/net/<interface>/address ("00:1a:2b:3c:4d:5e\n") as LXI writes a MAC address
/// ("00-1A-2B-3C-4D-5E"); empty when it is not six bytes.
std::string MacAddressText(std::string_view sysfsAddress);

}  // namespace scpi::web
