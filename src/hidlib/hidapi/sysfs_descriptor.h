// Where Linux publishes a hidraw device's report descriptor, for hidapi releases that cannot
// hand it out themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// /sys/class/hidraw/hidrawN/device/report_descriptor for the devnode /dev/hidrawN. No path
/// for a devnode whose name is not "hidraw" followed by a number: nothing else may be spliced
/// into the sysfs path.
std::optional<std::string> SysfsReportDescriptorPath(std::string_view devnode);

/// The whole content of the file at `path`; no content when it cannot be opened or read to its
/// end.
std::optional<std::vector<std::uint8_t>> ReadDescriptorFile(const std::string& path);
