#include "hidlib/hidapi/descriptor_source.h"

#include "hidlib/hidapi/sysfs_descriptor.h"

#if HID_API_VERSION >= HID_API_MAKE_VERSION(0, 14, 0)

std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(hid_device* device,
                                                              const std::string&) {
    std::vector<std::uint8_t> bytes(HID_API_MAX_REPORT_DESCRIPTOR_SIZE);
    const int got = hid_get_report_descriptor(device, bytes.data(), bytes.size());
    if (got < 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

#else

// hidapi before 0.14 has no call for the descriptor; the kernel publishes it next to the
// hidraw node the device was opened through.
std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(hid_device*,
                                                              const std::string& path) {
    const std::optional<std::string> sysfsPath = SysfsReportDescriptorPath(path);
    if (!sysfsPath) {
        return std::nullopt;
    }
    return ReadDescriptorFile(*sysfsPath);
}

#endif
