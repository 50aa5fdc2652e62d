// Names that people give their attenuators, each standing for a serial number. A name is taken
// wherever a path or a serial number is (the command line's --path and --serial, DEVice:SELect,
// a profile's columns): it becomes the choice of that serial number before the choice is made.
// The map comes from the front end, which reads it from wherever it keeps its configuration.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "device/device_choice.h"

/// Alias name to serial number.
using DeviceAliases = std::map<std::string, std::string, std::less<>>;

/// What is wrong with `name` as an alias; empty when it may be one. A name is letters, digits,
/// '-', '_' and '.', starting with a letter or digit, at most 64 bytes. A name holding '/', '\\'
/// or ':' is refused for looking like a device path (hidraw nodes, Windows interface paths,
/// the simulated bench's "sim://" paths), so that no alias can hide a real path.
std::string AliasNameProblem(std::string_view name);

/// What is wrong with `serial` as an alias's serial number; empty when fine (not empty, no
/// zero byte, which the library's strings cannot hold).
std::string AliasSerialProblem(std::string_view serial);

/// `choice` with a path or serial number that is an alias name replaced by the choice of the
/// alias's serial number; any other choice unchanged. The front ends refuse an alias spelt like a
/// serial number they know of when they read their configuration, and choose with the overload
/// of device_selection.h, which leaves an attached attenuator's serial number its meaning.
DeviceChoice ResolveAlias(const DeviceChoice& choice, const DeviceAliases& aliases);

/// The alias `key` names (a path, serial or profile column value), or null.
const std::string* FindAlias(const DeviceAliases& aliases, std::string_view key);
