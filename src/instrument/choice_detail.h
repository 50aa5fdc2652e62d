// The device choice's outcomes in the server's words, for the error queue's -241 details: the
// SCPI commands that resolve a choice, never the command line's options.
#pragma once

#include <string>

#include "device/device_selection.h"

namespace scpi {

/// Why `choice` found no attenuator, or more than one.
std::string ChoiceDetail(const ChoiceResult& chosen, const DeviceChoice& choice);

/// Why `device` did not open, with its path.
std::string OpenDetail(AttenuatorConnection::OpenError error, const AttachedAttenuator& device);

}  // namespace scpi
