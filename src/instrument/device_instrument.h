// The instrument over the attached attenuators: a device pool shared by sessions.
#pragma once

#include <memory>
#include <string>

#include "device/device_aliases.h"
#include "device/device_choice.h"
#include "instrument/instrument.h"
#include "instrument/write_recording.h"

namespace scpi {

/// Each session starts with `initial` (the serve command's --path, --serial or --index, or
/// none for the only attached attenuator); `version` is the fourth field of *IDN?. Sessions
/// choose by `aliases` as by serial numbers. The devices are closed when the instrument goes.
/// Its writes are recorded as `recording` says.
std::unique_ptr<Instrument> MakeDeviceInstrument(DeviceChoice initial, std::string version,
                                                 const WriteRecording& recording = {},
                                                 DeviceAliases aliases = {});

/// What the server's start says of a `choice` that names a device (--path, --serial, --index)
/// which the attached attenuators do not give: none has that key, or several share the serial
/// number. Empty when it finds one, and for no key at all.
std::string ChoiceNotice(const DeviceChoice& choice);

}  // namespace scpi
