// The floor's calls over the simulated bench and the HID library, nothing added: one enumeration,
// the strings asked for, one open, one write, one close, as the HID library offers them.
#include "benchmarks/floor/bench_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/hid_device.h"
#include "hidlib/sim/bench.h"

extern "C" {

void floor_attach_bench(void) {
    hidsim::AttachAttenuator();
    hidsim::AttachAttenuator();
}

// The count bounds the indices that floor_string and floor_open take, so the floor calls this
// first and then walks from 0 up to it.
uint32_t floor_count(void) {
    return HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
}

// The library's status is reduced to 0 or 1, so that the C caller needs none of its constants.
int floor_string(uint32_t index, uint8_t type, char* buffer, uint32_t length) {
    return HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, type, buffer, length) ==
                   kHidSuccess
               ? 0
               : 1;
}

// The handle crosses to C as a plain pointer. The caller owns it and gives it back through
// floor_close.
void* floor_open(uint32_t index) {
    DeviceHandle device = nullptr;
    if (HidDevice_Open(&device, index, kAttenuatorVid, kAttenuatorPid, 0) != kHidSuccess) {
        HidDevice_Close(device);
        return nullptr;
    }
    return device;
}

uint32_t floor_report_length(void* device) {
    return HidDevice_GetOutputReportBufferLength(static_cast<DeviceHandle>(device));
}

int floor_send(void* device, const uint8_t* report, uint32_t length) {
    return HidDevice_SetOutputReport_Interrupt(static_cast<DeviceHandle>(device), report, length) ==
                   kHidSuccess
               ? 0
               : 1;
}

void floor_close(void* device) {
    HidDevice_Close(static_cast<DeviceHandle>(device));
}

uint32_t floor_received(char* out, uint32_t length) {
    std::string text;
    for (const hidsim::DeviceId id : hidsim::Devices()) {
        const auto state = hidsim::State(id);
        for (const auto& report : hidsim::Reports(id)) {
            // Reports that were not delivered are left out, as are those of a device whose state
            // cannot be had.
            if (!state || !report.delivered()) {
                continue;
            }
            text += state->properties.path;
            for (const std::uint8_t byte : report.bytes) {
                // Exactly room for a space, two digits and the terminating zero: byte 12 becomes "
                // 0C".
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02X", byte);
                text += hex;
            }
            text += '\n';
        }
    }
    // Not even the terminating zero fits, and length - 1 would wrap round to 4294967295.
    if (length == 0) {
        return 0;
    }
    // One byte is kept for the terminating zero, so a buffer of 65536 takes at most 65535
    // characters. A cut can fall in the middle of a line.
    const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return static_cast<uint32_t>(n);
}

}  // extern "C"
