// The contract over hidapi, as far as it goes without a device: the machine's own HID devices
// are all it has, so only the cases that need no attenuator of the test's own run.
#include "hidlib_contract/library_contract.h"

namespace contract {
namespace {

struct HidapiBackend {
    static void Reset() {}

    static BOOL ExpectedRelease() {
#ifdef NDEBUG
        return TRUE;
#else
        return FALSE;
#endif
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Hidapi, HidLibraryContract, HidapiBackend);

}  // namespace
}  // namespace contract
