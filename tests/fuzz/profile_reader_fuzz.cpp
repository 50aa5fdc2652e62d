// The level profile reader on any bytes: it never crashes, and whatever it accepts is a sequence
// the engine takes (levels in the device's range, offsets increasing at least 1 ms apart, a run
// of some length) with one column per attenuator it names, and an error otherwise that names a
// line and a column.
#include <string_view>

#include "device/value_ranges.h"
#include "fuzz_check.h"
#include "sequence/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto copy = fuzz::ExactCopy(data, size);
    const std::string_view text(reinterpret_cast<const char*>(copy.get()), size);
    const auto read = seq::ReadProfile(text);
    if (!read) {
        FUZZ_CHECK(read.error.rfind("line ", 0) == 0);
        FUZZ_CHECK(read.error.find(", column ") != std::string::npos);
        return 0;
    }
    const seq::Profile& profile = *read.value;
    FUZZ_CHECK(!profile.attenuators.empty());
    FUZZ_CHECK(profile.sequence.columns == profile.attenuators.size());
    FUZZ_CHECK(!seq::CheckSequence(profile.sequence));
    for (const seq::Step& step : profile.sequence.steps) {
        FUZZ_CHECK(step.levels.size() == profile.attenuators.size());
        for (const auto& level : step.levels) {
            FUZZ_CHECK(!level || (*level >= kMinLevel && *level <= kMaxLevel));
        }
    }
    return 0;
}
