/*
 * Turns a TOML file into option results for a CLI11 command. LoadServeConfig reads the file and
 * passes its text to ParseServeConfig, where a Reader walks the toml++ tree and checks settings
 * against the table in Rows. Accepted values are kept as strings, the form a command line would
 * have given, and ApplyServeConfig later feeds them to the options. That last step needs the
 * command line parsed already, since it asks each option whether it was given. The first problem
 * found ends the reading and comes back as text; AliasHidingAttached is a separate check, for when
 * the attached devices are known.
 */
#include "cli/serve_config.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/ascii.h"
#include "server/address_range.h"
#include "server/listen_address.h"

#if __has_include(<toml++/toml.h>)
#include <toml++/toml.h>
#else
#error \
    "serve.toml is read with toml++ (Debian: libtomlplusplus-dev); its header toml++/toml.h is not on the include path"
#endif

namespace {

// A configuration this large is no hand-written file.
constexpr std::uintmax_t kLargestFile = 1024 * 1024;

// Picks the case in Reader::Setting that checks a value's TOML type and turns it into option
// results. A new kind needs a case there as well as its rows.
enum class Kind {
    Address,      // a string ParseListenAddress takes
    AddressList,  // an array of strings ParseAddressRange takes, one result each
    Whole,        // an integer in [min, max]
    Word,         // one of `words`
    Directory,    // an absolute path
    DoorSwitch,   // a boolean; false gives the "--no-" option
};

// Ties a key to the check its value must pass. Another key of an existing kind needs just a new
// entry in Rows; the reading, the list of known keys and the applying all work from the table.
struct Row {
    ServeConfigKey key;
    Kind kind;
    // Both bounds are inclusive and read for Whole alone; the other kinds leave them at 0.
    long long min = 0;
    long long max = 0;
    std::vector<std::string_view> words = {};
};

// The keys and the options they stand for. A key whose option a build of `serve` lacks is refused
// as unavailable when the file is applied.
const std::vector<Row>& Rows() {
    // Built once and never changed, so pointers to its rows stay valid: FindRow returns them, and
    // each ServeConfigSetting keeps one to its row's key.
    static const std::vector<Row> rows = {
        {{"listen", "wants an address and port such as \"127.0.0.1:5025\" or \"[::1]:5025\"",
          "--listen"},
         Kind::Address},
        {{"allow", "wants an array of address ranges such as [\"192.168.1.0/24\", \"::1\"]",
          "--allow"},
         Kind::AddressList},
        {{"idle_timeout", "wants a whole number of seconds, 1..86400", "--idle-timeout"},
         Kind::Whole,
         1,
         86400},
        {{"max_clients", "wants a whole number of connections, 1..1024", "--max-clients"},
         Kind::Whole,
         1,
         1024},
        {{"restore", "wants \"off\" or \"on-plug\"", "--restore"},
         Kind::Word,
         0,
         0,
         {"off", "on-plug"}},
        {{"state_directory", "wants an absolute path to a directory", "--state-dir"},
         Kind::Directory},
        {{"doors.vxi11", "wants true or false", "--no-vxi11"}, Kind::DoorSwitch},
        {{"doors.http", "wants true or false", "--no-http"}, Kind::DoorSwitch},
        {{"doors.http_port", "wants a whole number, a TCP port 1..65535", "--http-port"},
         Kind::Whole,
         1,
         65535},
        {{"doors.mdns", "wants true or false", "--no-mdns"}, Kind::DoorSwitch},
    };
    return rows;
}

const Row* FindRow(std::string_view key) {
    for (const Row& row : Rows()) {
        if (row.key.key == key) {
            return &row;
        }
    }
    return nullptr;
}

// Follows the order of the table: "listen, allow, ..., doors.mdns and [aliases]". The aliases are
// added by hand because they have no row.
std::string KnownKeys() {
    std::string text;
    for (const Row& row : Rows()) {
        text += (text.empty() ? "" : ", ") + std::string(row.key.key);
    }
    return text + " and [aliases]";
}

// A table's entries in the order of the file's lines (toml++ keeps them sorted by key), so that
// settings and errors come as the file has them.
std::vector<std::pair<std::string, const toml::node*>> InFileOrder(const toml::table& table) {
    // The pointers lead into `table`, which has to outlive the returned list.
    std::vector<std::pair<std::string, const toml::node*>> entries;
    for (auto&& [name, node] : table) {
        entries.emplace_back(std::string(name.str()), &node);
    }
    // Being stable, the sort leaves entries of one line, as in an inline table, in toml++'s key
    // order, so the result is the same on every run.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second->source().begin.line < b.second->source().begin.line;
    });
    return entries;
}

class Reader {
public:
    explicit Reader(std::string file) : m_file(std::move(file)) {}

    // Stops at the first error, leaving `config` partly filled; ParseServeConfig then drops it and
    // returns the error alone.
    bool Read(const toml::table& root, ServeConfig& config) {
        config.file = m_file;
        for (const auto& [key, entry] : InFileOrder(root)) {
            const toml::node& node = *entry;
            if (key == "aliases" || key == "doors") {
                const toml::table* table = node.as_table();
                if (table == nullptr) {
                    return Fail(node, key, "wants a table ([" + key + "])");
                }
                // The [aliases] names are free, so they get checks of their own instead of a
                // look-up in Rows. The names under [doors] are ordinary keys once Table has put
                // the prefix back.
                if (key == "aliases" ? !Aliases(*table, config) : !Table(*table, key, config)) {
                    return false;
                }
                continue;
            }
            if (!Setting(node, key, config)) {
                return false;
            }
        }
        return true;
    }

    bool FailAt(std::size_t line, const std::string& key, const std::string& what) {
        m_error = m_file + ':' + std::to_string(line) + ": key " + key + ": " + what;
        return false;
    }

    template <typename Node>
    bool Fail(const Node& node, const std::string& key, const std::string& what) {
        return FailAt(node.source().begin.line, key, what);
    }

    const std::string& Error() const { return m_error; }

private:
    bool Table(const toml::table& table, const std::string& prefix, ServeConfig& config) {
        for (const auto& [name, node] : InFileOrder(table)) {
            // In [doors], http_port becomes "doors.http_port", the spelling Rows and the errors
            // use.
            if (!Setting(*node, prefix + '.' + name, config)) {
                return false;
            }
        }
        return true;
    }

    bool Setting(const toml::node& node, const std::string& key, ServeConfig& config) {
        const Row* row = FindRow(key);
        if (row == nullptr) {
            return Fail(node, key, "unknown; the file takes " + KnownKeys());
        }
        // Points at the key inside the static table, so the setting may outlive both the Reader
        // and the TOML tree.
        ServeConfigSetting setting{&row->key, node.source().begin.line, {}};
        const std::string wants(row->key.wants);
        // TOML's strings may hold "\u0000", which the system's paths and names end at: the value
        // would be taken cut short.
        const auto holdsZero = [](const toml::node& value) {
            const auto* text = value.as_string();
            return text != nullptr && text->get().find('\0') != std::string::npos;
        };
        if (holdsZero(node)) {
            return Fail(node, key, wants + "; this one holds a zero byte (\\u0000)");
        }
        // An element is reported at its own line, which in an array spread over several lines is
        // not where the array starts. Looking one level deep is enough, as AddressList refuses
        // nested arrays and the other kinds refuse arrays altogether.
        if (const toml::array* array = node.as_array()) {
            for (const toml::node& element : *array) {
                if (holdsZero(element)) {
                    return Fail(element, key, wants + "; this one holds a zero byte (\\u0000)");
                }
            }
        }
        switch (row->kind) {
            case Kind::Address: {
                const auto* text = node.as_string();
                // The parsed address serves only as a check. The option receives the text as
                // written, just as it would from the command line.
                if (text == nullptr || !scpi::ParseListenAddress(text->get())) {
                    return Fail(node, key, wants);
                }
                setting.results.push_back(text->get());
                break;
            }
            case Kind::AddressList: {
                const toml::array* array = node.as_array();
                if (array == nullptr) {
                    return Fail(node, key, wants);
                }
                for (const toml::node& element : *array) {
                    const auto* text = element.as_string();
                    if (text == nullptr || !scpi::ParseAddressRange(text->get())) {
                        return Fail(element, key, wants);
                    }
                    setting.results.push_back(text->get());
                }
                break;
            }
            case Kind::Whole: {
                const auto* number = node.as_integer();
                // as_integer gives null for any other TOML type, so 30.0 and "30" are refused
                // along with numbers out of range. For idle_timeout 86400 passes and 86401 does
                // not.
                if (number == nullptr || number->get() < row->min || number->get() > row->max) {
                    return Fail(node, key, wants);
                }
                setting.results.push_back(std::to_string(number->get()));
                break;
            }
            case Kind::Word: {
                const auto* text = node.as_string();
                bool known = false;
                for (const std::string_view word : row->words) {
                    // A value that is not a string leaves `known` false, so `text` is not null
                    // where it is used below.
                    known = known || (text != nullptr && text->get() == word);
                }
                if (!known) {
                    return Fail(node, key, wants);
                }
                setting.results.push_back(text->get());
                break;
            }
            case Kind::Directory: {
                const auto* text = node.as_string();
                // A root directory, with or without a drive on Windows: the service starts
                // in a directory of the service manager's choosing, so a relative path would
                // name wherever that is.
                if (text == nullptr || !std::filesystem::path(text->get()).has_root_directory()) {
                    return Fail(node, key, wants);
                }
                setting.results.push_back(text->get());
                break;
            }
            case Kind::DoorSwitch: {
                const auto* on = node.as_boolean();
                if (on == nullptr) {
                    return Fail(node, key, wants);
                }
                // The option is a switch that turns the door off, so the sense is reversed:
                // doors.http = false gives --no-http the result "true", and doors.http = true
                // gives no result at all.
                if (!on->get()) {
                    setting.results.emplace_back("true");
                }
                break;
            }
        }
        config.settings.push_back(std::move(setting));
        return true;
    }

    // Works in three passes over the entries: check each name and serial number by itself, index
    // the serial numbers, then compare the names with that index. The last needs the whole table,
    // because a name may match a serial number given further down.
    bool Aliases(const toml::table& table, ServeConfig& config) {
        // Each check looks its name up in an index of its own, once per alias, so that a list of
        // thousands reads in time that grows with it rather than with its square.
        const Counting less{&m_aliasComparisons};
        // Names that differ only in letter case would read as one on a label or in a script.
        std::map<std::string, std::string, Counting> folded(less);
        const auto entries = InFileOrder(table);
        for (const auto& [alias, entry] : entries) {
            const toml::node& node = *entry;
            const std::string key = "aliases." + alias;
            const std::string problem = AliasNameProblem(alias);
            if (!problem.empty()) {
                return Fail(node, key, "the alias name " + problem);
            }
            const auto* serial = node.as_string();
            if (serial == nullptr) {
                return Fail(node, key, "wants the attenuator's serial number as a string");
            }
            const std::string serialProblem = AliasSerialProblem(serial->get());
            if (!serialProblem.empty()) {
                return Fail(node, key, serialProblem);
            }
            std::string lower = alias;
            for (char& c : lower) {
                c = base::AsciiLower(c);
            }
            // Maps the lowered name to the spelling in the file. If "Lab" is followed by "LAB",
            // both become "lab": the second insertion fails, and the error stands at the line of
            // "LAB" and names "Lab".
            if (const auto [at, added] = folded.emplace(std::move(lower), alias); !added) {
                return Fail(node, key,
                            "collides with the alias " + at->second +
                                " (alias names are told apart regardless of case)");
            }
            config.aliases.emplace(alias, serial->get());
            // Filled together with `aliases`, so each alias has its line; AliasHidingAttached
            // relies on that when it calls at().
            config.aliasLines.emplace(alias, node.source().begin.line);
        }
        // --serial always means a serial number: a name spelt like one the file gives another
        // alias would send that alias's users to some other attenuator without a word. The
        // serial numbers, each with the first alias in the file that stands for it:
        std::map<std::string, std::pair<std::string, std::size_t>, Counting> standsFor(less);
        for (const auto& [alias, entry] : entries) {
            // as_string cannot be null here, since the first pass returned on a value that is no
            // string. emplace keeps the entry already there, so of several aliases for one serial
            // number the first in the file is named.
            standsFor.emplace(entry->as_string()->get(),
                              std::pair(alias, entry->source().begin.line));
        }
        for (const auto& [alias, entry] : entries) {
            // An alias equal to its own serial number leads to the same attenuator either way. By
            // contrast, with a = "123" and 123 = "456", the name 123 is found in the index under
            // the alias a and refused.
            if (entry->as_string()->get() == alias) {
                continue;
            }
            if (const auto other = standsFor.find(alias); other != standsFor.end()) {
                return Fail(*entry, "aliases." + alias,
                            "the alias name is the serial number of the alias " +
                                other->second.first + " (line " +
                                std::to_string(other->second.second) + "); --serial " + alias +
                                " means that attenuator, so no alias may be spelt like it");
            }
        }
        return true;
    }

public:
    std::size_t AliasComparisons() const { return m_aliasComparisons; }

private:
    // Orders names as std::less does, counting each comparison.
    struct Counting {
        std::size_t* count;
        bool operator()(const std::string& a, const std::string& b) const {
            ++*count;
            return a < b;
        }
    };

    std::size_t m_aliasComparisons = 0;
    std::string m_file;
    std::string m_error;
};

}  // namespace

std::span<const ServeConfigKey> ServeConfigKeys() {
    // Copied out of Rows on the first call and kept for the rest of the run, so the returned span
    // stays valid.
    static const std::vector<ServeConfigKey> keys = [] {
        std::vector<ServeConfigKey> list;
        for (const Row& row : Rows()) {
            list.push_back(row.key);
        }
        return list;
    }();
    return keys;
}

std::string DefaultServeConfigPath() {
#ifdef _WIN32
    const char* data = std::getenv("PROGRAMDATA");
    // An empty PROGRAMDATA counts as unset; otherwise the path would start at "\Dravix", on
    // whichever drive is current.
    return std::string(data != nullptr && *data != '\0' ? data : "C:\\ProgramData") +
           "\\Dravix\\serve.toml";
#else
    return "/etc/dravix/serve.toml";
#endif
}

// The tree in `root` has to live through Read, which works with pointers into it. The
// configuration copies its strings out, so it can be returned after the tree is gone.
LoadedServeConfig ParseServeConfig(std::string_view text, const std::string& file) {
    toml::table root;
    try {
        root = toml::parse(text, file);
    } catch (const toml::parse_error& error) {
        return {std::nullopt, file + ':' + std::to_string(error.source().begin.line) +
                                  ": not TOML: " + std::string(error.description())};
    }
    ServeConfig config;
    Reader reader(file);
    if (!reader.Read(root, config)) {
        return {std::nullopt, reader.Error(), reader.AliasComparisons()};
    }
    return {std::move(config), {}, reader.AliasComparisons()};
}

LoadedServeConfig LoadServeConfig(const std::string& path, bool named) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        if (named) {
            return {std::nullopt, path + ": no such file (named by --config)"};
        }
        return {ServeConfig{}, {}};
    }
    // status() follows symbolic links, so a link to a regular file is accepted. A directory, pipe
    // or device is refused before anything tries to read it.
    if (!std::filesystem::is_regular_file(status)) {
        return {std::nullopt, path + ": not a file"};
    }
    if (std::filesystem::file_size(path, error) > kLargestFile) {
        return {std::nullopt, path + ": larger than 1 MiB"};
    }
    // Binary mode keeps Windows from translating line ends, so the parser sees the bytes as they
    // are in the file.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) {
        return {std::nullopt, path + ": cannot read it"};
    }
    return ParseServeConfig(text.str(), path);
}

std::string AliasHidingAttached(const ServeConfig& config,
                                const std::vector<AttachedSerial>& attached) {
    std::vector<std::pair<std::size_t, std::string>> problems;
    // The attached attenuators are few; the aliases may be thousands: one look-up each.
    for (const AttachedSerial& device : attached) {
        const auto alias = config.aliases.find(device.serial);
        if (alias == config.aliases.end() || alias->second == alias->first) {
            continue;
        }
        const std::size_t line = config.aliasLines.at(alias->first);
        problems.emplace_back(
            line, config.file + ':' + std::to_string(line) + ": key aliases." + alias->first +
                      ": the alias name is the serial number of the attached attenuator " +
                      device.name + "; --serial " + alias->first +
                      " means that attenuator, so no alias may be spelt like it");
    }
    return problems.empty() ? std::string()
                            : std::min_element(problems.begin(), problems.end())->second;
}

// Works through the settings in file order and stops at the first error; options already set by
// then keep their values.
std::string ApplyServeConfig(const ServeConfig& config, CLI::App& serve) {
    for (const ServeConfigSetting& setting : config.settings) {
        const std::string where = config.file + ':' + std::to_string(setting.line) + ": key " +
                                  std::string(setting.key->key) + ": ";
        CLI::Option* option = serve.get_option_no_throw(std::string(setting.key->option));
        // Tested before the results are looked at, so even doors.http = true is an error where
        // serve has no --no-http.
        if (option == nullptr) {
            return where + "not available: this build of serve has no " +
                   std::string(setting.key->option) + " option";
        }
        // count() is above zero when the command line gave the option, and the file's value then
        // yields. A setting without results asks for nothing beyond the option's default.
        if (option->count() > 0 || setting.results.empty()) {
            continue;
        }
        try {
            for (const std::string& result : setting.results) {
                option->add_result(result);
            }
            // add_result only stores the text. Parsing is over by now, so the option's checks and
            // the assignment to its variable have to be started by hand, once all results are in;
            // a refused value throws CLI::Error.
            option->run_callback();
        } catch (const CLI::Error& error) {
            return where + error.what();
        }
    }
    return {};
}
