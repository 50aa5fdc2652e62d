// The words every front end gives a choice that found nothing. Which attenuators match more
// than one, and how to choose one then, each front end says in its own terms (options for a
// terminal, commands for SCPI).
#pragma once

#include <string>

#include "device/device_choice.h"
#include "device/device_selection.h"

/// "the path …", "the serial number …" or "the index …", the text shown as the display shows it.
std::string ChoiceKeyText(const DeviceChoice& choice);

/// "No attenuator attached." or "No attached attenuator has <key>."; empty for any other
/// outcome.
std::string NothingChosenText(const ChoiceResult& chosen, const DeviceChoice& choice);
