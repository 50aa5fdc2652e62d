// The state record's reader on any bytes: it never crashes, whatever it accepts is written back
// to a text it reads as the same record, and what it refuses names its fault.
#include <string_view>

#include "fuzz_check.h"
#include "state/state_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto copy = fuzz::ExactCopy(data, size);
    const std::string_view text(reinterpret_cast<const char*>(copy.get()), size);
    const state::ParsedRecord parsed = state::ParseRecord(text);
    if (!parsed.record) {
        FUZZ_CHECK(!parsed.problem.empty());
        return 0;
    }
    const state::ParsedRecord again = state::ParseRecord(state::FormatRecord(*parsed.record));
    FUZZ_CHECK(again.record && *again.record == *parsed.record);
    for (const state::AttenuatorState& one : parsed.record->attenuators) {
        FUZZ_CHECK(!state::KeyOf(one).empty());
        FUZZ_CHECK(parsed.record->Find(state::KeyOf(one)) == &one);
    }
    return 0;
}
