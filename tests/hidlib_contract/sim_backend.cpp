// The contract over the simulated bench.
#include "hidlib/sim/bench.h"
#include "hidlib_contract/device_contract.h"
#include "hidlib_contract/library_contract.h"

namespace contract {
namespace {

// Gives the typed contract suites a backend that works on the simulated bench. The suites change
// the set of devices with Reset, Plug and Unplug, and read back through Received what the bench
// recorded. Devices are named by path, so Unplug first turns the path into an id through
// AttachedAt, which searches attached devices only and gives nullopt when none has that path.
std::optional<hidsim::DeviceId> AttachedAt(const std::string& path) {
    for (const hidsim::DeviceId id : hidsim::AttachedDevices()) {
        if (hidsim::State(id)->properties.path == path) {
            return id;
        }
    }
    return std::nullopt;
}

struct SimBackend {
    static void Reset() { hidsim::Reset(); }

    // The bench's own default version: a release build's.
    static BOOL ExpectedRelease() { return TRUE; }

    static void Plug(const ContractDevice& device) {
        hidsim::DeviceProperties properties;
        properties.path = device.path;
        properties.vid = device.vid;
        properties.pid = device.pid;
        properties.outputReportLength = device.outputReportLength;
        properties.serial = device.serial;
        properties.product = device.product;
        properties.manufacturer = device.manufacturer;
        // Attach answers kNoDevice for a device it refuses, so a refused plug fails here and not
        // later as a puzzling count.
        ASSERT_NE(hidsim::Attach(properties), hidsim::kNoDevice);
    }

    static void Unplug(const std::string& path) {
        const auto id = AttachedAt(path);
        // A fatal assertion returns from Unplug, so the dereference below is reached only with an
        // id.
        ASSERT_TRUE(id.has_value()) << path;
        ASSERT_TRUE(hidsim::Detach(*id));
    }

    static std::vector<Bytes> Received(const std::string& path) {
        std::vector<Bytes> received;
        // Goes through Devices, not AttachedDevices; if several ids carry this path, their reports
        // are joined in the order of the ids.
        for (const hidsim::DeviceId id : hidsim::Devices()) {
            if (hidsim::State(id)->properties.path != path) {
                continue;
            }
            for (const hidsim::Report& report : hidsim::Reports(id)) {
                received.push_back(report.bytes);
            }
        }
        return received;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Sim, HidLibraryContract, SimBackend);
INSTANTIATE_TYPED_TEST_SUITE_P(Sim, HidDeviceContract, SimBackend);

}  // namespace
}  // namespace contract
