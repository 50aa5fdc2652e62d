// The report descriptor of the attenuator as the test kernel's devices present it: three output
// reports, id 1 of 8 bytes (step pattern), id 2 of 1 byte (switching), id 3 of 2 bytes (level).
// The longest is 8 bytes, so a host counts an output report length of 9 with the id byte.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t kAttenuatorReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x85, 0x01,        //   Report ID (1)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x85, 0x02,        //   Report ID (2)
    0x95, 0x01,        //   Report Count (1)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x85, 0x03,        //   Report ID (3)
    0x95, 0x02,        //   Report Count (2)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};
