// serve.toml: its keys checked and mapped onto serve's options, every error with its file, line
// and key, the command line over the file, and the aliases it gives every command that chooses
// an attenuator, run in process on the simulated bench.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command.h"
#include "cli/commands.h"
#include "cli/serve_config.h"
#include "hidlib/sim/bench.h"

namespace {

// Feeds small TOML texts to the config code at three depths and compares the outcome with expected
// values written out in tables. At the parse level the result is flattened into plain records that
// can be compared and printed. At the option level a parsed file is applied to an already parsed
// serve command line. At the program level files are written to the temporary directory and a
// whole command is run in process, then judged by exit status, error text and the number of
// reports the simulated attenuators received. The simulated bench is shared by the whole process,
// so the tests that attach devices reset it before and after.
struct Setting {
    std::string key;
    std::size_t line;
    // The values in the form the command line option would take them, as text: 86400 becomes
    // "86400", and an array gives one string per element. Empty means that the option is left
    // unset.
    std::vector<std::string> results;
    // Lets EXPECT_EQ compare whole vectors of settings. The comparison is by position, so the
    // expected rows must stand in the same order as the parsed ones.
    bool operator==(const Setting&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. A setting prints as
// its key, '@', its line and its values, for example max_clients@1{ "3" }.
void PrintTo(const Setting& s, std::ostream* os) {
    *os << s.key << '@' << s.line << testing::PrintToString(s.results);
}

struct GoodFile {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters and digits, as GoogleTest demands.
    const char* name;
    const char* text;
    std::vector<Setting> settings;
    // The [aliases] table is kept apart from the settings: it never shows up among the expected
    // rows, because an alias maps to no option of serve.
    DeviceAliases aliases;
};

// Without this GoogleTest would describe the parameter by dumping the bytes of the struct,
// pointers included, which tells the reader nothing and may change between runs.
void PrintTo(const GoodFile& c, std::ostream* os) {
    *os << c.name;
}

// Reduces the parsed settings to values that can be written in a table. The parsed setting refers
// to its key's description through a pointer, so the key's text is copied out and compared instead
// of the address. The order is kept.
std::vector<Setting> Settings(const ServeConfig& config) {
    std::vector<Setting> settings;
    for (const ServeConfigSetting& setting : config.settings) {
        settings.push_back({std::string(setting.key->key), setting.line, setting.results});
    }
    return settings;
}

class GoodFiles : public testing::TestWithParam<GoodFile> {};

// The config is dereferenced in the later checks, so its presence has to be an ASSERT: an EXPECT
// would carry on into an empty result. The parser's error is printed if the assertion fails.
TEST_P(GoodFiles, GiveTheirSettingsAndAliases) {
    const GoodFile& c = GetParam();
    const LoadedServeConfig loaded = ParseServeConfig(c.text, "serve.toml");
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(Settings(*loaded.config), c.settings);
    EXPECT_EQ(loaded.config->aliases, c.aliases);
    EXPECT_EQ(loaded.config->file, "serve.toml");
}

INSTANTIATE_TEST_SUITE_P(ServeConfig, GoodFiles,
                         testing::Values(GoodFile{"OnlyComments", "# nothing set\n\n", {}, {}},
                                         GoodFile{"EveryServeKeyAndAliases",
                                                  "listen = \"[::1]:5025\"\n"
                                                  "allow = [\"192.168.1.0/24\",\n"
                                                  "         \"::1\"]\n"
                                                  "idle_timeout = 86400\n"
                                                  "max_clients = 1\n"
                                                  "[aliases]\n"
                                                  "bench-a = \"SIM0001\"\n"
                                                  "\"Rx.2_b\" = \"AB 12\"\n",
                                                  {{"listen", 1, {"[::1]:5025"}},
                                                   {"allow", 2, {"192.168.1.0/24", "::1"}},
                                                   {"idle_timeout", 4, {"86400"}},
                                                   {"max_clients", 5, {"1"}}},
                                                  {{"bench-a", "SIM0001"}, {"Rx.2_b", "AB 12"}}},
                                         // The rows for options that other builds of serve have are
                                         // read and checked all the same.
                                         GoodFile{"RowsOfOtherBuildsDoorsSwitchedOffOnly",
                                                  "restore = \"on-plug\"\n"
                                                  "state_directory = \"/var/lib/dravix\"\n"
                                                  "[doors]\n"
                                                  "vxi11 = false\n"
                                                  "http = true\n"
                                                  "http_port = 8080\n"
                                                  "mdns = false\n",
                                                  {{"restore", 1, {"on-plug"}},
                                                   {"state_directory", 2, {"/var/lib/dravix"}},
                                                   {"doors.vxi11", 4, {"true"}},
                                                   {"doors.http", 5, {}},
                                                   {"doors.http_port", 6, {"8080"}},
                                                   {"doors.mdns", 7, {"true"}}},
                                                  {}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadFile {
    const char* name;
    const char* text;
    // The complete message, compared for equality and not by its start, so a change of wording in
    // the config code has to be made here as well.
    const char* error;
};

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.name;
}

class BadFiles : public testing::TestWithParam<BadFile> {};

// A refused file must give no config at all besides its message, so a caller cannot go on with the
// keys that were read before the bad one.
TEST_P(BadFiles, NameTheFileLineAndKey) {
    const BadFile& c = GetParam();
    const LoadedServeConfig loaded = ParseServeConfig(c.text, "/etc/dravix/serve.toml");
    EXPECT_FALSE(loaded.config);
    EXPECT_EQ(loaded.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(
    ServeConfig, BadFiles,
    testing::Values(
        BadFile{"IdleTimeoutZero", "listen = \"127.0.0.1:5025\"\n\n\n\n\n\nidle_timeout = 0\n",
                "/etc/dravix/serve.toml:7: key idle_timeout: wants a whole number of seconds, "
                "1..86400"},
        BadFile{"IdleTimeoutAsText", "idle_timeout = \"300\"\n",
                "/etc/dravix/serve.toml:1: key idle_timeout: wants a whole number of seconds, "
                "1..86400"},
        BadFile{"IdleTimeoutNotWhole", "idle_timeout = 2.5\n",
                "/etc/dravix/serve.toml:1: key idle_timeout: wants a whole number of seconds, "
                "1..86400"},
        BadFile{"MaxClientsAboveRange", "max_clients = 1025\n",
                "/etc/dravix/serve.toml:1: key max_clients: wants a whole number of "
                "connections, 1..1024"},
        BadFile{"ListenWithoutPort", "listen = \"127.0.0.1\"\n",
                "/etc/dravix/serve.toml:1: key listen: wants an address and port such as "
                "\"127.0.0.1:5025\" or \"[::1]:5025\""},
        BadFile{"AllowNotAnArray", "allow = \"10.0.0.0/8\"\n",
                "/etc/dravix/serve.toml:1: key allow: wants an array of address ranges such as "
                "[\"192.168.1.0/24\", \"::1\"]"},
        BadFile{"AllowElementOnItsOwnLine", "allow = [\n  \"10.0.0.0/8\",\n  \"10.0.0.1/8\",\n]\n",
                "/etc/dravix/serve.toml:3: key allow: wants an array of address ranges such as "
                "[\"192.168.1.0/24\", \"::1\"]"},
        BadFile{"RestoreUnknownWord", "restore = \"always\"\n",
                "/etc/dravix/serve.toml:1: key restore: wants \"off\" or \"on-plug\""},
        BadFile{"StateDirectoryRelative", "state_directory = \"state\"\n",
                "/etc/dravix/serve.toml:1: key state_directory: wants an absolute path to a "
                "directory"},
        // TOML writes a zero byte as \u0000; a path or name would end at it.
        BadFile{"StateDirectoryWithZeroByte", "\nstate_directory = \"/var/lib/\\u0000dravix\"\n",
                "/etc/dravix/serve.toml:2: key state_directory: wants an absolute path to a "
                "directory; this one holds a zero byte (\\u0000)"},
        BadFile{"ListenWithZeroByte", "listen = \"127.0.0.1:5025\\u0000\"\n",
                "/etc/dravix/serve.toml:1: key listen: wants an address and port such as "
                "\"127.0.0.1:5025\" or \"[::1]:5025\"; this one holds a zero byte (\\u0000)"},
        BadFile{"AllowElementWithZeroByte", "allow = [\n  \"::1\",\n  \"10.0.0.0/8\\u0000\",\n]\n",
                "/etc/dravix/serve.toml:3: key allow: wants an array of address ranges such as "
                "[\"192.168.1.0/24\", \"::1\"]; this one holds a zero byte (\\u0000)"},
        BadFile{"RestoreWithZeroByte", "restore = \"off\\u0000\"\n",
                "/etc/dravix/serve.toml:1: key restore: wants \"off\" or \"on-plug\"; this one "
                "holds a zero byte (\\u0000)"},
        BadFile{"AliasSerialWithZeroByte", "[aliases]\nbench = \"SIM\\u00000001\"\n",
                "/etc/dravix/serve.toml:2: key aliases.bench: holds a zero byte, which no serial "
                "number has"},
        BadFile{"DoorNotBoolean", "[doors]\nvxi11 = \"no\"\n",
                "/etc/dravix/serve.toml:2: key doors.vxi11: wants true or false"},
        BadFile{"HttpPortZero", "[doors]\nhttp_port = 0\n",
                "/etc/dravix/serve.toml:2: key doors.http_port: wants a whole number, a TCP port "
                "1..65535"},
        BadFile{"UnknownKey", "listen = \"127.0.0.1:5025\"\nport = 5025\n",
                "/etc/dravix/serve.toml:2: key port: unknown; the file takes listen, allow, "
                "idle_timeout, max_clients, restore, state_directory, doors.vxi11, doors.http, "
                "doors.http_port, doors.mdns and [aliases]"},
        BadFile{"UnknownDoor", "[doors]\ntelnet = true\n",
                "/etc/dravix/serve.toml:2: key doors.telnet: unknown; the file takes listen, "
                "allow, idle_timeout, max_clients, restore, state_directory, doors.vxi11, "
                "doors.http, doors.http_port, doors.mdns and [aliases]"},
        BadFile{"DoorsNotATable", "doors = 1\n",
                "/etc/dravix/serve.toml:1: key doors: wants a table ([doors])"},
        BadFile{"AliasLikeAPath", "[aliases]\n\"/dev/hidraw0\" = \"SIM0001\"\n",
                "/etc/dravix/serve.toml:2: key aliases./dev/hidraw0: the alias name looks like "
                "a device path ('/', '\\' or ':'); an alias name is letters, digits, '-', '_' "
                "and '.'"},
        BadFile{"AliasLikeASimPath", "[aliases]\n\"sim://attenuator-1\" = \"SIM0001\"\n",
                "/etc/dravix/serve.toml:2: key aliases.sim://attenuator-1: the alias name looks "
                "like a device path ('/', '\\' or ':'); an alias name is letters, digits, '-', "
                "'_' and '.'"},
        BadFile{"AliasWithASpace", "[aliases]\n\"bench a\" = \"SIM0001\"\n",
                "/etc/dravix/serve.toml:2: key aliases.bench a: the alias name holds a "
                "character other than letters, digits, '-', '_' and '.'"},
        BadFile{"AliasesCollideInCase", "[aliases]\nbench-a = \"SIM0001\"\nBench-A = \"SIM0002\"\n",
                "/etc/dravix/serve.toml:3: key aliases.Bench-A: collides with the alias "
                "bench-a (alias names are told apart regardless of case)"},
        BadFile{"AliasDefinedTwice", "[aliases]\nbench = \"SIM0001\"\nbench = \"SIM0002\"\n",
                "/etc/dravix/serve.toml:3: not TOML: Error while parsing key-value pair: cannot "
                "redefine existing string 'bench'"},
        BadFile{"AliasSerialEmpty", "[aliases]\n\nbench = \"\"\n",
                "/etc/dravix/serve.toml:3: key aliases.bench: wants a serial number, not an "
                "empty string"},
        BadFile{"AliasSerialNotText", "[aliases]\nbench = 1\n",
                "/etc/dravix/serve.toml:2: key aliases.bench: wants the attenuator's serial "
                "number as a string"},
        BadFile{"NotToml", "listen = 127.0.0.1:5025\n",
                "/etc/dravix/serve.toml:1: not TOML: Error while parsing time: expected ':', saw "
                "'7'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Thousands of aliases are read in time that grows with them: the checks' comparisons stay
// within a few per alias and level of their indexes (a map takes about two per level), however
// many aliases there are; checking each against every other would take thousands per alias.
class ManyAliases : public testing::TestWithParam<std::size_t> {};

TEST_P(ManyAliases, AreCheckedWithComparisonsThatGrowWithTheirCount) {
    const std::size_t count = GetParam();
    std::string text = "[aliases]\n";
    for (std::size_t i = 0; i < count; ++i) {
        // Gives lines such as a7 = "s7". Names and serial numbers are all distinct and no name
        // equals a serial, so no check can end early with an error and the full count of
        // comparisons is made.
        text += "a" + std::to_string(i) + " = \"s" + std::to_string(i) + "\"\n";
    }
    const LoadedServeConfig loaded = ParseServeConfig(text, "/etc/dravix/serve.toml");
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(loaded.config->aliases.size(), count);
    std::size_t levels = 1;
    // Finds the smallest number of levels, at least 1, for which 2 to that power reaches count:
    // 100 gives 7 (128) and 5000 gives 13 (8192). This is the depth of a balanced binary tree with
    // that many entries.
    while ((std::size_t{1} << levels) < count) {
        ++levels;
    }
    // A lower bound as well, because a counter that was never raised would pass the upper bound
    // without proving anything.
    EXPECT_GT(loaded.aliasComparisons, count) << "the checks compared nothing";
    // For 5000 aliases the limit is 8 * 5000 * 13 = 520000 comparisons, while comparing every pair
    // would take about 12.5 million. Counting comparisons instead of measuring time keeps the
    // result independent of the machine's speed.
    EXPECT_LE(loaded.aliasComparisons, 8 * count * levels);
}

// The larger count is the one that tells the two kinds of growth apart; the smaller one shows that
// the same limit holds for a short table.
INSTANTIATE_TEST_SUITE_P(ServeConfig, ManyAliases, testing::Values(100, 5000));

// A file on disk, removed again.
class TempFile {
public:
    // TempDir() ends in a path separator, so the name can be appended directly. The names are
    // fixed, so two objects alive with the same name would share one file.
    TempFile(const std::string& name, const std::string& text) : m_path(testing::TempDir() + name) {
        // The stream is a temporary and is closed at the end of this statement, so the text is on
        // disk before the constructor returns. Binary mode keeps each "\n" as it is on Windows
        // too.
        std::ofstream(m_path, std::ios::binary) << text;
    }
    // The object has to live as long as something may still read its path, which is why the tests
    // keep it in a named local variable.
    ~TempFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// The second argument of LoadServeConfig says whether the user asked for this file. A missing file
// that was not asked for gives an empty config with no file name, whereas a missing one that was
// asked for is an error.
TEST(ServeConfigFile, MissingIsEmptyUnlessNamed) {
    const std::string missing = testing::TempDir() + "no-such-serve.toml";
    const LoadedServeConfig quiet = LoadServeConfig(missing, false);
    ASSERT_TRUE(quiet.config) << quiet.error;
    EXPECT_TRUE(quiet.config->settings.empty());
    EXPECT_TRUE(quiet.config->file.empty());
    const LoadedServeConfig named = LoadServeConfig(missing, true);
    EXPECT_FALSE(named.config);
    EXPECT_EQ(named.error, missing + ": no such file (named by --config)");

    // A file that exists is read even when nobody named it, so passing false excuses its absence
    // and does not skip it.
    const TempFile file("serve-read.toml", "max_clients = 3\n");
    const LoadedServeConfig read = LoadServeConfig(file.Path(), false);
    ASSERT_TRUE(read.config) << read.error;
    EXPECT_EQ(Settings(*read.config), (std::vector<Setting>{{"max_clients", 1, {"3"}}}));
}

// The example the package installs reads as it ships (all commented out), and every example
// line in it, uncommented, is a setting the file takes.
TEST(ServeConfigFile, ShippedExampleReadsAsItShipsAndUncommented) {
    // DRAVIX_SOURCE_DIR is a string literal supplied by the build, so the test reads the example
    // from the source tree and not an installed copy.
    const std::string path = std::string(DRAVIX_SOURCE_DIR) + "/packaging/linux/serve.toml";
    const LoadedServeConfig shipped = LoadServeConfig(path, true);
    ASSERT_TRUE(shipped.config) << shipped.error;
    EXPECT_TRUE(shipped.config->settings.empty());
    EXPECT_TRUE(shipped.config->aliases.empty());

    std::ifstream file(path);
    std::string uncommented;
    // Matches a '#' directly followed by [doors] or by a key, " = " and a value. Prose has to be
    // written with a space after the '#' to remain a comment. [doors] is the one table header that
    // is uncovered, and a dotted key matches because the class of key characters contains '.'.
    const std::regex example(R"(^#(\[doors\]|[A-Za-z0-9_.-]+ = .*)$)");
    for (std::string line; std::getline(file, line);) {
        // Drops just the leading '#' and gives one line for each line read, so a line number in an
        // error also fits the shipped file.
        uncommented += (std::regex_match(line, example) ? line.substr(1) : line) + '\n';
    }
    const LoadedServeConfig every = ParseServeConfig(uncommented, path);
    ASSERT_TRUE(every.config) << every.error;
    std::vector<std::string> keys;
    for (const ServeConfigSetting& setting : every.config->settings) {
        keys.emplace_back(setting.key->key);
    }
    std::vector<std::string> table;
    for (const ServeConfigKey& key : ServeConfigKeys()) {
        table.emplace_back(key.key);
    }
    // Compares with the table of known keys, order included. A key added to ServeConfigKeys()
    // therefore fails here until the shipped example has a line for it, and an example given twice
    // fails as well.
    EXPECT_EQ(keys, table);
    EXPECT_EQ(every.config->aliases.size(), 2u);
}

// What serve's options hold once the command line has parsed and the file has been applied.
struct Override {
    const char* name;
    const char* file;
    std::vector<std::string> args;  // after "serve"
    // This and the three fields after it are the values expected in the end, whichever of the
    // three sources they came from. They are not checked when an error is expected.
    std::string listen;
    std::vector<std::string> allow;
    int idleTimeout;
    std::size_t maxClients;
    std::string error;  // ApplyServeConfig's; empty when it applies
};

void PrintTo(const Override& c, std::ostream* os) {
    *os << c.name;
}

class OverrideOrder : public testing::TestWithParam<Override> {};

// The command line is parsed first and the file is applied to the same command afterwards.
// ApplyServeConfig thus meets options that already have values, and must leave those alone while
// filling the others.
TEST_P(OverrideOrder, CommandLineOverFileOverDefaults) {
    const Override& c = GetParam();
    CLI::App tool;
    const std::unique_ptr<Command> serve = MakeServeCommand();
    CLI::App* command = serve->AddTo(tool);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "serve");
    // CLI11 takes its argument vector back to front, so that it can pop the next argument off the
    // end. serve --idle-timeout 5 has to be passed as 5, --idle-timeout, serve.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    tool.parse(reversed);
    const LoadedServeConfig loaded = ParseServeConfig(c.file, "serve.toml");
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(ApplyServeConfig(*loaded.config, *command), c.error);
    // After a failed apply the state of the options is not part of what is tested, so the
    // comparison of the message ends the case.
    if (!c.error.empty()) {
        return;
    }
    EXPECT_EQ(command->get_option("--listen")->as<std::string>(), c.listen);
    // Read as raw results, so an option that was never set compares equal to an empty list. It
    // also shows that a list on the command line replaces the file's list and is not added to it:
    // fd00::/8 remains alone.
    EXPECT_EQ(command->get_option("--allow")->results(), c.allow);
    EXPECT_EQ(command->get_option("--idle-timeout")->as<int>(), c.idleTimeout);
    EXPECT_EQ(command->get_option("--max-clients")->as<std::size_t>(), c.maxClients);
}

// Each value differs from serve's default, so a test can tell from the value alone whether the
// file was applied.
constexpr const char* kFullFile =
    "listen = \"0.0.0.0:5025\"\n"
    "allow = [\"10.0.0.0/8\", \"192.168.1.0/24\"]\n"
    "idle_timeout = 60\n"
    "max_clients = 8\n";

// The last case gives three options on the command line and leaves out --max-clients, which keeps
// the file's 8. Precedence is thus settled option by option: one argument does not make serve
// ignore the file.
INSTANTIATE_TEST_SUITE_P(
    ServeConfig, OverrideOrder,
    testing::Values(Override{"DefaultsWithoutFile", "", {}, "127.0.0.1:5025", {}, 300, 64, ""},
                    Override{"FileOverDefaults",
                             kFullFile,
                             {},
                             "0.0.0.0:5025",
                             {"10.0.0.0/8", "192.168.1.0/24"},
                             60,
                             8,
                             ""},
                    Override{
                        "CommandLineOverFile",
                        kFullFile,
                        {"--listen", "[::1]:7000", "--allow", "fd00::/8", "--idle-timeout", "5"},
                        "[::1]:7000",
                        {"fd00::/8"},
                        5,
                        8,
                        ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The door switches, restore and the state directory reach the options they stand for; the
// command line still wins over the file.
TEST(ServeConfig, DoorsRestoreAndStateDirectoryReachTheirOptions) {
    CLI::App tool;
    const std::unique_ptr<Command> serve = MakeServeCommand();
    CLI::App* command = serve->AddTo(tool);
    // Back to front again: this reads as serve --http-port 9000.
    tool.parse(std::vector<std::string>{"9000", "--http-port", "serve"});
    const LoadedServeConfig loaded = ParseServeConfig(
        "restore = \"on-plug\"\nstate_directory = \"/var/lib/dravix\"\n[doors]\nvxi11 = false\n"
        "http = true\nhttp_port = 8081\nmdns = false\n",
        "serve.toml");
    ASSERT_TRUE(loaded.config) << loaded.error;
    EXPECT_EQ(ApplyServeConfig(*loaded.config, *command), "");
    // The file states whether a door is open, the option whether it is shut. vxi11 = false and
    // mdns = false therefore turn their switches on, and http = true leaves --no-http off.
    EXPECT_TRUE(command->get_option("--no-vxi11")->as<bool>());
    EXPECT_FALSE(command->get_option("--no-http")->as<bool>());
    EXPECT_TRUE(command->get_option("--no-mdns")->as<bool>());
    // The file says 8081, but the port was given on the command line, so 9000 stays.
    EXPECT_EQ(command->get_option("--http-port")->as<int>(), 9000);
    EXPECT_EQ(command->get_option("--restore")->as<std::string>(), "on-plug");
    EXPECT_EQ(command->get_option("--state-dir")->as<std::string>(), "/var/lib/dravix");
}

// The aliases on the bench: two attenuators, SIM0001 and SIM0002.
struct AliasCase {
    const char* name;
    std::vector<std::string> args;  // "CONFIG" and "PROFILE" stand for the files
    // Written to a file for every case, but read just by those that run play; the others leave it
    // empty.
    const char* profile;
    int status;
    // In the order of attachment: SIM0001 first, then SIM0002. {0, 1} means that the second
    // attenuator alone received a report.
    std::vector<std::size_t> reports;  // per device
    // Only the beginning of the error output is compared, because some messages go on with a list
    // of what is attached. An empty string matches any output, and "CONFIG" stands for the path of
    // the file.
    std::string errStart;
};

void PrintTo(const AliasCase& c, std::ostream* os) {
    *os << c.name;
}

// rx means the attenuator attached second, so a command that ignored the alias and took the first
// one would be caught by the report counts. gone has a serial number that no device on the bench
// has.
constexpr const char* kAliases =
    "# the bench\n"
    "[aliases]\n"
    "rx = \"SIM0002\"\n"
    "tx = \"SIM0001\"\n"
    "gone = \"SIM0009\"\n";

class CliAliases : public testing::TestWithParam<AliasCase> {
protected:
    // The reset comes first because the cases rely on the serial numbers starting at SIM0001 and
    // on report counts starting at zero, whatever ran earlier in the process.
    void SetUp() override {
        hidsim::Reset();
        m_devices = {hidsim::AttachAttenuator(), hidsim::AttachAttenuator()};
    }
    // GoogleTest calls this after a failed test too, so its devices do not stay attached for the
    // next one.
    void TearDown() override { hidsim::Reset(); }
    std::vector<hidsim::DeviceId> m_devices;
};

TEST_P(CliAliases, NameTheirAttenuatorEverywhere) {
    const AliasCase& c = GetParam();
    const TempFile config("aliases.toml", kAliases);
    const TempFile profile("aliases.csv", c.profile);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        // A placeholder is replaced when it is the whole argument or follows --config=, which
        // covers both ways of passing the file. Any other spelling would reach the program
        // literally.
        args.push_back(arg == "CONFIG"            ? config.Path()
                       : arg == "--config=CONFIG" ? "--config=" + config.Path()
                       : arg == "PROFILE"         ? profile.Path()
                                                  : arg);
    }
    std::ostringstream out;
    std::ostringstream err;
    CliProgram program;
    // Points the default config at a file that is not there. Otherwise a serve.toml on the machine
    // running the tests could supply aliases, and the case without --config would depend on it.
    program.configFile = testing::TempDir() + "no-default-serve.toml";
    EXPECT_EQ(RunCli(args, out, err, program), c.status) << err.str();
    std::vector<std::size_t> reports;
    for (const hidsim::DeviceId id : m_devices) {
        // Counting the reports shows which attenuator was addressed as well as that a refused
        // command sent nothing. A level is one report, and a ramp from 0 to 2 is three: 0, 1 and
        // 2.
        reports.push_back(hidsim::Reports(id).size());
    }
    EXPECT_EQ(reports, c.reports);
    std::string errStart = c.errStart;
    // Replaces the first occurrence only, and 6 is the length of "CONFIG". An expected text may
    // therefore name the file once.
    if (const auto at = errStart.find("CONFIG"); at != std::string::npos) {
        errStart.replace(at, 6, config.Path());
    }
    // substr cuts the output to the length expected and accepts output that is shorter, so a
    // missing message shows up as a failed comparison and not as an exception.
    EXPECT_EQ(err.str().substr(0, errStart.size()), errStart);
}

// Exit status 1 goes with an attenuator that is not attached, 2 with a bad argument or file. In
// the lockstep case tx is attached and gone is not, yet both counts are 0: every name has to be
// resolved before the first report is sent. The same holds for the profile whose second column is
// unknown. In dwell_ms,alias:tx,serial:rx both kinds of column accept an alias, and the single row
// sends one report to each attenuator.
INSTANTIATE_TEST_SUITE_P(
    ServeConfig, CliAliases,
    testing::Values(
        AliasCase{"PathTakesAnAlias",
                  {"level", "3", "--path", "rx", "--config", "CONFIG"},
                  "",
                  0,
                  {0, 1},
                  ""},
        AliasCase{"SerialTakesAnAliasWithConfigFirst",
                  {"--config=CONFIG", "--serial", "tx", "level", "3"},
                  "",
                  0,
                  {1, 0},
                  ""},
        // The alias is named, with its serial number and its file, where its attenuator is not.
        AliasCase{"AnAliasNotAttachedSaysWhence",
                  {"switching", "on", "--serial", "gone", "--config", "CONFIG"},
                  "",
                  1,
                  {0, 0},
                  "dravix-cli: Alias gone (serial SIM0009, from CONFIG) is not attached.\n"
                  "Attached attenuators"},
        AliasCase{"AnAliasNotAttachedInLockstep",
                  {"ramp", "0", "2", "--dwell", "1", "--path", "tx", "--path", "gone", "--config",
                   "CONFIG"},
                  "",
                  1,
                  {0, 0},
                  "dravix-cli: Alias gone (serial SIM0009, from CONFIG) is not attached.\n"},
        AliasCase{"AProfileAliasNotAttached",
                  {"play", "PROFILE", "--config", "CONFIG"},
                  "dwell_ms,alias:gone\n1,5\n",
                  1,
                  {0, 0},
                  "dravix-cli: Alias gone (serial SIM0009, from CONFIG) is not attached.\n"},
        AliasCase{"SeveralAliasesInLockstep",
                  {"level", "3", "--path", "rx", "--path", "tx", "--config", "CONFIG"},
                  "",
                  0,
                  {1, 1},
                  ""},
        AliasCase{"RampByAlias",
                  {"ramp", "0", "2", "--dwell", "1", "--serial", "rx", "--config", "CONFIG"},
                  "",
                  0,
                  {0, 3},
                  ""},
        AliasCase{"WithoutTheFileNoAlias",
                  {"level", "3", "--path", "rx"},
                  "",
                  1,
                  {0, 0},
                  "dravix-cli: No attached attenuator has the path rx"},
        AliasCase{"ProfileColumnsByAlias",
                  {"play", "PROFILE", "--config", "CONFIG"},
                  "dwell_ms,alias:tx,serial:rx\n1,5,6\n",
                  0,
                  {1, 1},
                  ""},
        AliasCase{"ProfileAliasUnknown",
                  {"play", "PROFILE", "--config", "CONFIG"},
                  "dwell_ms,serial:SIM0001,alias:bench\n1,5,6\n",
                  2,
                  {0, 0},
                  "dravix-cli: play: "},
        AliasCase{"NamedFileMissing",
                  {"level", "3", "--config", "no-such-dir/serve.toml"},
                  "",
                  2,
                  {0, 0},
                  "dravix-cli: level: no-such-dir/serve.toml: no such file (named by --config)"},
        AliasCase{"ConfigWithoutFile",
                  {"level", "3", "--config"},
                  "",
                  2,
                  {0, 0},
                  "dravix-cli: --config wants a FILE."}),
    [](const auto& info) { return std::string(info.param.name); });

// Aliases refused when the file is read, before any command (serve too) does anything: the file's
// line and key, exit status 2. The bench has SIM0001 and SIM0002 attached.
struct AliasFileCase {
    const char* name;
    const char* text;
    std::vector<std::string> args;  // the command line before --config FILE
    int status;
    // Unlike the alias cases above, the whole error output is compared, up to its final newline.
    std::string error;  // after "dravix-cli: COMMAND: FILE"; empty when none
};

void PrintTo(const AliasFileCase& c, std::ostream* os) {
    *os << c.name;
}

class CliAliasFiles : public testing::TestWithParam<AliasFileCase> {};

TEST_P(CliAliasFiles, AreCheckedBeforeTheCommandRuns) {
    const AliasFileCase& c = GetParam();
    // This fixture has no SetUp of its own, so the test prepares the bench itself. Two attenuators
    // are attached because the names are checked against the serial numbers of attached devices
    // too.
    hidsim::Reset();
    const std::vector<hidsim::DeviceId> ids = {hidsim::AttachAttenuator(),
                                               hidsim::AttachAttenuator()};
    const TempFile config("alias_file.toml", c.text);
    std::vector<std::string> args = c.args;
    // Added at the end so that the command stays the first argument, from which the expected
    // message below takes its name. A case must therefore begin with its command.
    args.insert(args.end(), {"--config", config.Path()});
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunCli(args, out, err), c.status);
    if (c.error.empty()) {
        EXPECT_EQ(err.str(), "");
    } else {
        EXPECT_EQ(err.str(),
                  "dravix-cli: " + c.args.front() + ": " + config.Path() + c.error + "\n");
        // A refused file must stop the command before it sends anything, to either attenuator.
        for (const hidsim::DeviceId id : ids) {
            EXPECT_TRUE(hidsim::Reports(id).empty());
        }
    }
    // The checks above are EXPECTs, which do not leave the function, so this is reached after a
    // failed comparison too.
    hidsim::Reset();
}

// A serve whose file were taken would stop at its --listen instead, with another message.
const std::vector<std::string> kServeThatStops = {"serve", "--listen", "nowhere"};

INSTANTIATE_TEST_SUITE_P(
    ServeConfig, CliAliasFiles,
    testing::Values(
        AliasFileCase{"ANameLikeAPath",
                      "[aliases]\nok = \"SIM0001\"\n\"a/b\" = \"SIM0001\"\n",
                      {"level", "3"},
                      2,
                      ":3: key aliases.a/b: the alias name looks like a device path ('/', '\\' or "
                      "':'); an alias name is letters, digits, '-', '_' and '.'"},
        // --serial SIM0001 would have gone to SIM0002 without a word.
        AliasFileCase{"ANameThatIsAnotherAliasSerial",
                      "[aliases]\ntx = \"SIM0007\"\nSIM0007 = \"SIM0002\"\n",
                      {"level", "3"},
                      2,
                      ":3: key aliases.SIM0007: the alias name is the serial number of the alias "
                      "tx (line 2); --serial SIM0007 means that attenuator, so no alias may be "
                      "spelt like it"},
        AliasFileCase{"ANameThatIsAnAttachedSerial",
                      "[aliases]\nrx = \"SIM0002\"\n\nSIM0001 = \"SIM0002\"\n",
                      {"level", "3"},
                      2,
                      ":4: key aliases.SIM0001: the alias name is the serial number of the "
                      "attached attenuator sim://attenuator-1; --serial SIM0001 means that "
                      "attenuator, so no alias may be spelt like it"},
        AliasFileCase{"TheServerRefusesItToo", "[aliases]\nSIM0002 = \"SIM0001\"\n",
                      kServeThatStops, 2,
                      ":2: key aliases.SIM0002: the alias name is the serial number of the "
                      "attached attenuator sim://attenuator-2; --serial SIM0002 means that "
                      "attenuator, so no alias may be spelt like it"},
        AliasFileCase{"ANameForItsOwnSerialHidesNothing",
                      "[aliases]\nSIM0001 = \"SIM0001\"\nbench = \"SIM0001\"\n",
                      {"level", "3", "--serial", "SIM0001"},
                      0,
                      ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
