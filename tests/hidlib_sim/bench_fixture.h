// A fresh bench world per test, and the library calls the tests make again and again.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "device/hid_device.h"
#include "hidlib/sim/bench.h"

/// Faults with only the named ones set, e.g. FaultsOf({&hidsim::Faults::failOpen}).
inline hidsim::Faults FaultsOf(std::initializer_list<bool hidsim::Faults::*> set) {
    hidsim::Faults faults;
    for (const auto fault : set) {
        faults.*fault = true;
    }
    return faults;
}

class BenchTest : public ::testing::Test {
public:
    /// The string of that type at `index` of the attenuator snapshot; "<failed>" on failure.
    static std::string HidStringAt(std::uint32_t index, std::uint8_t type = kPathString) {
        char buffer[kStringBufferLength];
        if (HidDevice_GetHidString(index, kAttenuatorVid, kAttenuatorPid, type, buffer,
                                   sizeof buffer) != kHidSuccess) {
            return "<failed>";
        }
        return buffer;
    }

    /// Opens the attenuator at `index`; null when the open failed.
    static DeviceHandle OpenAt(std::uint32_t index) {
        DeviceHandle handle = nullptr;
        if (HidDevice_Open(&handle, index, kAttenuatorVid, kAttenuatorPid, 0) != kHidSuccess) {
            return nullptr;
        }
        return handle;
    }

    /// The path an open handle kept; "<failed>" on failure.
    static std::string PathOf(DeviceHandle handle) {
        char buffer[kStringBufferLength];
        if (HidDevice_GetString(handle, kPathString, buffer, sizeof buffer) != kHidSuccess) {
            return "<failed>";
        }
        return buffer;
    }

    static std::uint32_t CountAttenuators() {
        return HidDevice_GetNumHidDevices(kAttenuatorVid, kAttenuatorPid);
    }

protected:
    void SetUp() override { hidsim::Reset(); }
    void TearDown() override { hidsim::Reset(); }
};
