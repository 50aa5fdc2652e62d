// The interface class of HID devices, 4D1E55B2-F16F-11CF-88CB-001111000030, in plain types, so
// that files on either side of <windows.h> (whose GUID is not the framework's) read the one
// value: device/hid_device.h gives it as the framework's GUID, platform/win32 as Windows' own.
#pragma once

#include <cstdint>

struct InterfaceClassFields {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};

inline constexpr InterfaceClassFields kHidInterfaceClassFields = {
    0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

/// The HID interface class as a GUID-shaped struct: four fields, the last one eight bytes.
template <typename Guid>
constexpr Guid HidInterfaceClassAs() {
    const InterfaceClassFields& f = kHidInterfaceClassFields;
    return Guid{f.data1,
                f.data2,
                f.data3,
                {f.data4[0], f.data4[1], f.data4[2], f.data4[3], f.data4[4], f.data4[5], f.data4[6],
                 f.data4[7]}};
}
