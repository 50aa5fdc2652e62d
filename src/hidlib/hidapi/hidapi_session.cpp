#include "hidlib/hidapi/hidapi_session.h"

#include <hidapi.h>

#include <cstdlib>

bool EnsureHidapiStarted() {
    static const bool started = [] {
        if (hid_init() != 0) {
            return false;
        }
        // Registration can only fail for want of memory; hidapi then simply is not finalised.
        std::atexit([] { hid_exit(); });
        return true;
    }();
    return started;
}
