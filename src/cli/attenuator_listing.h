// How `list` shows the attached attenuators, as text for people and as JSON for scripts.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <vector>

#include "device/device_selection.h"

/// Index, path, serial number and product, separated by tabs; a string the device does not give
/// leaves its column empty. Control bytes are made visible (DisplayText), so a line stays a line.
std::string ListLine(const AttachedAttenuator& device);

/// The JSON object of one attenuator: "index" (a number), "path", "serial" and "product"
/// (strings, or null where the device gives none), for WriteJson.
nlohmann::ordered_json ListObject(const AttachedAttenuator& device);

/// A JSON array of ListObject, one object a line.
void WriteListJson(std::ostream& out, const std::vector<AttachedAttenuator>& attached);
