// What the server's read-only doors (the HTTP page, the identification document, the DNS-SD
// adverts) show of the attached attenuators, in plain types.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace scpi {

struct AttenuatorOverview {
    std::string path;
    /// Empty when the device gives none.
    std::string serial;
    std::string product;
    /// The level this server last wrote to the device; nothing is read back from it, so unset
    /// before the first write, after a failed one and after an unplug.
    std::optional<int> level;
};

using AttenuatorOverviews = std::vector<AttenuatorOverview>;

}  // namespace scpi
