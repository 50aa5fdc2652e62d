/*
 * Registers one callback with the simulated bench that turns each interface change into a
 * framework broadcast for the HID class; anything but an arrival goes out as a completed removal.
 */
#include "bench/bench_device_source.h"

#include <string>

#include "base/text.h"
#include "device/hid_device.h"
#include "framework/device_notify.h"
#include "hidlib/sim/bench.h"

BOOL StartBenchDeviceSource() {
    hidsim::SetInterfaceAnnouncer([](hidsim::InterfaceChange change, const std::string& path) {
        const UINT event = change == hidsim::InterfaceChange::Arrival ? DBT_DEVICEARRIVAL
                                                                      : DBT_DEVICEREMOVECOMPLETE;
        AfxBroadcastDeviceInterfaceChange(event, kHidInterfaceClassGuid,
                                          MultiByteToWide(path.c_str()));
    });
    return TRUE;
}
