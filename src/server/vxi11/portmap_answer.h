// The portmapper's answers (program 100000 version 2), as plain bytes: what a portmapper that
// knows a fixed set of mappings sends back to a call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vxi11 {

struct Mapping {
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t protocol = 0;  ///< 6 TCP, 17 UDP
    std::uint32_t port = 0;
};

/// The answer to one portmapper call (a UDP datagram or a TCP record) from a portmapper that
/// has `mappings` and takes no registrations (SET and UNSET answer false): nullopt when nothing
/// is to be sent back. GETPORT of a version the program does not have gives the port of one it
/// has on that protocol, as rpcbind does; 0 only for a program or protocol not there.
std::optional<std::string> AnswerPortmap(std::string_view message,
                                         const std::vector<Mapping>& mappings);

}  // namespace vxi11
