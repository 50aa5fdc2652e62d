// The report descriptor of an open device, from hidapi where it can give it, else from sysfs.
#pragma once

#include <hidapi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

/// The report descriptor of `device`, opened from the devnode `path`. No descriptor when it
/// cannot be read.
std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(hid_device* device,
                                                              const std::string& path);
