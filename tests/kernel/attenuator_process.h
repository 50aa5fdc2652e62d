// A kernel_attenuator process seen from the checks: plugging starts it, unplugging ends it, and
// the reports it received come back as byte vectors.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class DeviceKind { kUhid, kUsb };

std::string KindName(DeviceKind kind);

struct PlugOptions {
    std::string ids = "10c4:82cd";  ///< USB only
    bool stall = false;             ///< USB only
};

class AttenuatorProcess {
public:
    /// Plugs attenuator `index` of `kind` (the USB ones each take the index's dummy_hcd
    /// controller) and waits for its "ready". Null when it did not come up.
    static std::unique_ptr<AttenuatorProcess> Plug(DeviceKind kind, int index,
                                                   const PlugOptions& options = {});

    ~AttenuatorProcess();
    AttenuatorProcess(const AttenuatorProcess&) = delete;
    AttenuatorProcess& operator=(const AttenuatorProcess&) = delete;

    /// Unplugs the device and waits for the program to end; true when it ended cleanly.
    bool Unplug();

    /// The next report the device received, waiting at most `timeout`.
    std::optional<std::vector<std::uint8_t>> NextReport(std::chrono::milliseconds timeout);

private:
    AttenuatorProcess(pid_t pid, int output) : pid_(pid), output_(output) {}
    std::optional<std::string> NextLine(std::chrono::milliseconds timeout);

    pid_t pid_;
    int output_;
    std::string pending_;
};

/// The same bytes as the device program prints them, for messages.
std::string Hex(const std::vector<std::uint8_t>& bytes);
