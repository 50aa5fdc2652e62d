// The panel's device notifications on the simulated bench, as the udev watcher gives them for
// real hidraw nodes: each plug-in and unplug the bench announces reaches the windows registered
// for the HID interface class. Linked by the programs and tests that run the panel on the bench.
#pragma once

#include "base/win_types.h"

/// From now on, for the rest of the process, hands the bench's interface announcements to the
/// framework's device notifications, named by the device's path converted as the library's paths
/// are. A second start changes nothing. TRUE: the bench needs nothing of the platform.
BOOL StartBenchDeviceSource();
