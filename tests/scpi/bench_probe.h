// The simulated bench as the server's tests see it: plain types only, because those tests are
// built with Asio, whose Windows headers must not meet the device types behind the bench.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench_probe {

using DeviceId = std::uint32_t;

/// A bench without devices.
void Reset();
/// Plugs in a new attenuator and returns it.
DeviceId AttachAttenuator();
bool Detach(DeviceId device);
bool Reattach(DeviceId device);

std::string PathOf(DeviceId device);
/// The level of the last level report the device received.
std::optional<int> LastLevel(DeviceId device);
/// Writes the device received, failed ones included.
std::size_t ReportCount(DeviceId device);
/// The level of each report the device kept, in order; -1 for a report that was not
/// delivered or is not a level report.
std::vector<int> DeliveredLevels(DeviceId device);
/// When the device received each of its reports, in order, as steady_clock's time since its
/// epoch.
std::vector<std::chrono::nanoseconds> ReportTimes(DeviceId device);
/// Handles opened and not yet closed.
std::size_t LiveHandles();

/// From now on each write to the device is held this long before it ends, as by a stalled
/// device; 0 ends the stall.
void StallWrites(DeviceId device, std::uint32_t ms);
/// From now on every write to the device fails (or, with false, succeeds again).
void FailWrites(DeviceId device, bool fail);
/// Writes begun on the device: each asks for the report length first.
std::uint32_t WritesBegun(DeviceId device);

}  // namespace bench_probe
