// A command's choice with the configuration's aliases, in plain types: no device layer, so that
// files beside Asio (whose Windows headers define the device layer's Windows-shaped names again)
// may include it.
#pragma once

#include <string>

#include "cli/command.h"
#include "device/device_choice.h"

/// `given` with its alias resolved against the attenuators attached now: an attached
/// attenuator's serial number keeps its meaning over an alias spelt like it.
DeviceChoice ResolveAliasAmongAttached(const DeviceChoice& given, const CommandStreams& io);

/// "alias rx (serial SIM0009, from /etc/dravix/serve.toml) is not attached" when `given` names an
/// alias of the configuration; empty otherwise.
std::string AliasNotAttachedText(const DeviceChoice& given, const CommandStreams& io);
