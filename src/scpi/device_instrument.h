// The instrument over the attached attenuators: a device pool shared by sessions.
#pragma once

#include <memory>
#include <string>

#include "cli/device_choice.h"
#include "scpi/instrument.h"

namespace scpi {

/// Each session starts with `initial` (the serve command's --path, --serial or --index, or
/// none for the only attached attenuator); `version` is the fourth field of *IDN?. The devices
/// are closed when the instrument goes.
std::unique_ptr<Instrument> MakeDeviceInstrument(DeviceChoice initial, std::string version);

}  // namespace scpi
