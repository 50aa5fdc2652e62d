// The contract over the Win32 library's logic, bound to the fake SetupAPI and hid.dll.
#include <algorithm>

#include "hidlib_contract/device_contract.h"
#include "hidlib_contract/library_contract.h"
#include "hidlib_win32/fake_platform.h"

namespace contract {
namespace {

// Gives the typed contract suites a backend that works on the state of the fake platform. Plug and
// Unplug edit its list of interfaces, Received filters its list of writes, and Reset starts both
// afresh through ResetFake. Paths and strings pass through Wide, which turns each char into one
// char16_t without decoding, so it suits ASCII text.
std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

struct Win32Backend {
    static void Reset() { hidwin::ResetFake(); }

    // Follows how this file is compiled, so the library under test must be built with the same
    // NDEBUG setting for the two to agree.
    static BOOL ExpectedRelease() {
#ifdef NDEBUG
        return TRUE;
#else
        return FALSE;
#endif
    }

    static void Plug(const ContractDevice& device) {
        hidwin::FakeInterface entry;
        entry.path = Wide(device.path);
        entry.vendorId = device.vid;
        entry.productId = device.pid;
        entry.outputReportLength = device.outputReportLength;
        entry.serial = Wide(device.serial);
        entry.product = Wide(device.product);
        entry.manufacturer = Wide(device.manufacturer);
        hidwin::Fake().interfaces.push_back(entry);
    }

    static void Unplug(const std::string& path) {
        auto& interfaces = hidwin::Fake().interfaces;
        // Erases each entry with this path and returns how many went. An unknown path gives 0 and
        // a path plugged twice gives 2; both fail the assertion below.
        const auto removed = std::erase_if(
            interfaces, [&](const hidwin::FakeInterface& e) { return e.path == Wide(path); });
        ASSERT_EQ(removed, 1u) << path;
    }

    static std::vector<Bytes> Received(const std::string& path) {
        std::vector<Bytes> received;
        // Unplug leaves this list alone, so writes to a path can still be read after its interface
        // is gone.
        for (const hidwin::FakeWrite& write : hidwin::Fake().writes) {
            if (write.path == Wide(path)) {
                received.push_back(write.bytes);
            }
        }
        return received;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, HidLibraryContract, Win32Backend);
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, HidDeviceContract, Win32Backend);

}  // namespace
}  // namespace contract
