// The server's configuration file (/etc/dravix/serve.toml; on Windows
// %PROGRAMDATA%\Dravix\serve.toml): the options of `serve` that a service would otherwise need
// on its command line, and the names given to attenuators ([aliases]), which every command reads.
//
// Each key stands for one option of `serve`, through one table (ServeConfigKeys); a key's value
// is applied to its option when the command line does not give that option, so the command line
// overrides the file. A key whose option this build of `serve` lacks is an error, as is a key the
// table does not know.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_aliases.h"

namespace CLI {
class App;
}

/// One row of the table: the key as written in the file ("doors.http_port"), what it takes (as
/// the errors say it) and the option of `serve` it stands for.
struct ServeConfigKey {
    std::string_view key;
    std::string_view wants;
    std::string_view option;
};

/// Every key the file may hold, but [aliases].
std::span<const ServeConfigKey> ServeConfigKeys();

/// A key given in the file, checked, with the option results it stands for.
struct ServeConfigSetting {
    const ServeConfigKey* key = nullptr;
    std::size_t line = 0;
    /// What the option would have received from the command line, one result per value; empty
    /// for a door switched on (its option is a "--no-" flag, not given).
    std::vector<std::string> results;
};

struct ServeConfig {
    std::string file;  ///< the file read; empty when there was none
    std::vector<ServeConfigSetting> settings;
    DeviceAliases aliases;
    /// The line of each alias, for the errors found once the file is read.
    std::map<std::string, std::size_t, std::less<>> aliasLines;
};

/// Where the file is unless --config names another.
std::string DefaultServeConfigPath();

struct LoadedServeConfig {
    std::optional<ServeConfig> config;
    /// When `config` is empty: "FILE:LINE: key KEY: what is wrong".
    std::string error;
    /// The comparisons of names and serial numbers the checks of [aliases] made: they grow with
    /// the aliases times the logarithm of their count, never with their square.
    std::size_t aliasComparisons = 0;
};

/// Reads and checks `path`. A missing file is an empty configuration unless `named` (given with
/// --config), where it is an error.
LoadedServeConfig LoadServeConfig(const std::string& path, bool named);

/// The same for text already read, named `file` in the errors.
LoadedServeConfig ParseServeConfig(std::string_view text, const std::string& file);

/// An attached attenuator, as far as the aliases are checked against it.
struct AttachedSerial {
    std::string serial;
    std::string name;  ///< how messages name the attenuator: its path
};

/// Empty unless an alias of `config` is spelt like the serial number of one of `attached`, which
/// --serial would then no longer reach; else "FILE:LINE: key aliases.NAME: ..." for the first
/// such alias in the file. An alias standing for its own serial number hides nothing.
std::string AliasHidingAttached(const ServeConfig& config,
                                const std::vector<AttachedSerial>& attached);

/// Gives each setting to its option of `serve`, unless the command line gave that option.
/// Empty when done, else the error ("FILE:LINE: key KEY: ...") for the first key that has no
/// option here or whose value the option refuses.
std::string ApplyServeConfig(const ServeConfig& config, CLI::App& serve);
