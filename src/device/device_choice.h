// Which attenuator a command names. Plain data without the device types, so that code built
// against a network library's system headers can carry a choice too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// Which device the user named. At most one of the three keys is set; none means "the only one".
struct DeviceChoice {
    std::optional<std::string> path;    ///< compared as the panel compares paths
    std::optional<std::string> serial;  ///< compared exactly
    std::optional<std::uint32_t> index;
};
