/*
 * Passes the tests' calls on to the simulated bench and turns its device state and reports into
 * plain standard types. All state lives in the bench, so a device id means something only until
 * the bench is reset. Queries check for a missing device state and answer with an empty or zero
 * value.
 */
#include "bench_probe.h"

#include "hidlib/sim/bench.h"
#include "hidlib/sim/report_decode.h"

namespace bench_probe {

void Reset() {
    hidsim::Reset();
}

DeviceId AttachAttenuator() {
    return hidsim::AttachAttenuator();
}

bool Detach(DeviceId device) {
    return hidsim::Detach(device);
}

bool Reattach(DeviceId device) {
    return hidsim::Reattach(device);
}

// Changes one field of the device's current faults and writes them all back, so a stall set by
// StallWrites stays in force. Without a device state it does nothing.
void FailWrites(DeviceId device, bool fail) {
    auto state = hidsim::State(device);
    if (state) {
        hidsim::Faults faults = state->faults;
        faults.failWrite = fail;
        hidsim::SetFaults(device, faults);
    }
}

std::string PathOf(DeviceId device) {
    const auto state = hidsim::State(device);
    return state ? state->properties.path : std::string();
}

std::optional<int> LastLevel(DeviceId device) {
    const auto state = hidsim::State(device);
    if (!state || !state->lastLevel) {
        return std::nullopt;
    }
    return *state->lastLevel;
}

std::size_t ReportCount(DeviceId device) {
    const auto state = hidsim::State(device);
    return state ? state->reportCount : 0;
}

std::vector<int> DeliveredLevels(DeviceId device) {
    std::vector<int> levels;
    for (const hidsim::Report& report : hidsim::Reports(device)) {
        const auto level = hidsim::DecodeLevel(report.bytes);
        // A failed or undecodable report still takes its place, so index k here matches index k of
        // ReportTimes: 5, a failed write and 7 give {5, -1, 7}.
        levels.push_back(report.delivered() && level ? static_cast<int>(*level) : -1);
    }
    return levels;
}

std::vector<std::chrono::nanoseconds> ReportTimes(DeviceId device) {
    std::vector<std::chrono::nanoseconds> times;
    for (const hidsim::Report& report : hidsim::Reports(device)) {
        times.push_back(report.time.time_since_epoch());
    }
    return times;
}

std::size_t LiveHandles() {
    return hidsim::LiveHandles();
}

void StallWrites(DeviceId device, std::uint32_t ms) {
    // Unlike FailWrites, this requires that the device has a state.
    hidsim::Faults faults = hidsim::State(device).value().faults;
    faults.writeBlockMs = ms;
    hidsim::SetFaults(device, faults);
}

std::uint32_t WritesBegun(DeviceId device) {
    const auto state = hidsim::State(device);
    return state ? state->outputLengthQueries : 0;
}

}  // namespace bench_probe
