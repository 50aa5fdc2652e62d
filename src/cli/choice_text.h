// The device choice's outcomes in a terminal's words: what went wrong names the command line's
// options, and the attached attenuators are listed beneath it as `list` prints them.
#pragma once

#include <string>
#include <vector>

#include "device/device_selection.h"

/// How a message names the device: its path, or its index when the path is unreadable.
std::string DeviceName(const AttachedAttenuator& device);

/// The first line of a failed choice: "No attached attenuator has the path /dev/x.".
std::string ChoiceFailureText(const ChoiceResult& chosen, const DeviceChoice& choice);

/// The lines beneath it: a heading and one indented line for each of `attached`.
std::string AttachedListText(const std::vector<AttachedAttenuator>& attached);

/// Why `device` did not open, with its path.
std::string OpenFailureText(AttenuatorConnection::OpenError error,
                            const AttachedAttenuator& device);
