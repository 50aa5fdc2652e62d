#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "base/display_text.h"
#include "cli/choice_text.h"
#include "cli/command.h"
#include "cli/command_output.h"
#include "cli/exit_status.h"
#include "device/device_selection.h"
#include "device/hid_device.h"

namespace {

std::string OptionsBeforeTheCommand(const std::string& program) {
    return "The device choice (--path, --serial, --index) and --json may also come before the "
           "command: " +
           program + " --index 1 level 12.";
}

bool IsCommand(const std::string& word) {
    const auto& table = CommandTable();
    return std::any_of(table.begin(), table.end(),
                       [&](const CommandEntry& entry) { return entry.name == word; });
}

// The parser and the commands whose subcommands it holds: only `command`'s when it is given,
// else every one.
struct Tool {
    explicit Tool(const std::string& name, const std::string& command = {})
        : app("Sets a USB step attenuator (10c4:82cd) from scripts and terminals.", name) {
        app.require_subcommand(0, 1);
        app.add_flag("--version", version, "Print the tool's version and the HID library's");
        for (const CommandEntry& entry : CommandTable()) {
            if (command.empty() || entry.name == command) {
                commands.push_back(entry.make());
                parsers.push_back(commands.back()->AddTo(app));
            }
        }
    }

    CLI::App app;
    bool version = false;
    std::vector<std::unique_ptr<Command>> commands;
    std::vector<CLI::App*> parsers;  // the subcommand of each command, in the same order
};

// How many words the option at `args[at]` takes, when it is one that belongs to a command but
// may be typed before it; 0 otherwise.
std::size_t MovableOptionWords(const std::vector<std::string>& args, std::size_t at) {
    const std::string& word = args[at];
    if (word == "--json") {
        return 1;
    }
    for (const std::string name : {"--path", "--serial", "--index"}) {
        if (word == name) {
            return at + 1 < args.size() ? 2 : 0;
        }
        if (word.starts_with(name + "=")) {
            return 1;
        }
    }
    return 0;
}

// The command line with the device choice and --json that precede the command moved behind
// the command's name: CLI11 gives an option to the subcommand only after the subcommand's
// name, and these options are the command's, wherever they are typed. `--path=` is split in
// two, so that an empty value meets the option's own check as `--path ""` does.
std::vector<std::string> CommandFirst(const std::vector<std::string>& given) {
    std::vector<std::string> args;
    for (const std::string& word : given) {
        if (word == "--path=" || word == "--serial=" || word == "--index=") {
            args.push_back(word.substr(0, word.size() - 1));
            args.emplace_back();
        } else {
            args.push_back(word);
        }
    }
    std::size_t at = 0;
    while (at < args.size()) {
        const std::size_t words = MovableOptionWords(args, at);
        if (words == 0) {
            break;
        }
        at += words;
    }
    if (at == 0 || at == args.size() || !IsCommand(args[at])) {
        return args;
    }
    std::vector<std::string> moved{args[at]};
    moved.insert(moved.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(at));
    moved.insert(moved.end(), args.begin() + static_cast<std::ptrdiff_t>(at) + 1, args.end());
    return moved;
}

// The one command whose parser a line needs: the command it starts with, when no other word of
// it could be read as a command or as help, which the parser answers from every command;
// empty (every command) otherwise.
std::string OnlyCommand(const std::vector<std::string>& line) {
    if (line.empty() || !IsCommand(line.front())) {
        return {};
    }
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (IsCommand(line[i]) || line[i] == "--help" || line[i] == "-h" ||
            line[i].starts_with("--help=")) {
            return {};
        }
    }
    return line.front();
}

// The usage line of the command that the parse got to, and where to read more.
std::string Usage(const CLI::App& tool) {
    const CLI::App* app = &tool;
    std::string name = tool.get_name();
    while (!app->get_subcommands().empty()) {
        app = app->get_subcommands().front();
        name += " " + app->get_name();
    }
    return CLI::Formatter().make_usage(app, name) + "Run '" + name +
           " --help' for more information.\n";
}

// CLI11 2.1 lists unexpected arguments last first; they are listed here as they were typed. A
// parser message may quote the user's bytes, so its control bytes are made visible.
std::string ParseErrorText(const CLI::ParseError& error, const CLI::App& tool) {
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::vector<std::string> extras = tool.remaining(true);
        if (!extras.empty()) {
            std::string text = extras.size() > 1 ? "The following arguments were not expected:"
                                                 : "The following argument was not expected:";
            for (const std::string& extra : extras) {
                text += " " + DisplayText(extra);
            }
            return text;
        }
    }
    return DisplayText(error.what());
}

// Greedy word wrapping; each line of `text` is a paragraph of its own.
std::string Wrapped(const std::string& text, std::size_t width) {
    std::string wrapped;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::size_t column = 0;
        std::size_t at = start;
        while (at < end) {
            const std::size_t wordEnd = std::min(text.find(' ', at), end);
            const std::size_t length = wordEnd - at;
            if (column > 0 && column + 1 + length > width) {
                wrapped += '\n';
                column = 0;
            } else if (column > 0) {
                wrapped += ' ';
                ++column;
            }
            wrapped.append(text, at, length);
            column += length;
            at = wordEnd + 1;
        }
        if (end < text.size()) {
            wrapped += '\n';
        }
        start = end + 1;
    }
    return wrapped;
}

int PrintVersion(const CommandStreams& io) {
    io.out << io.program << ' ' << DRAVIX_VERSION << '\n';
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    BOOL release = 0;
    if (HidDevice_GetHidLibraryVersion(&major, &minor, &release) != kHidSuccess) {
        io.err << io.program << ": The HID library did not report its version.\n";
        return kExitDeviceFailed;
    }
    io.out << "HID library " << static_cast<unsigned>(major) << '.' << static_cast<unsigned>(minor)
           << (release == 0 ? " (debug build)" : "") << '\n';
    return kExitDone;
}

// --config FILE (or --config=FILE) wherever it stands, taken off the line: it belongs to no one
// command, and a command's parser would refuse it before the command's name. Empty when not
// given; `missing` is set when it has no value.
std::optional<std::string> TakeConfigOption(std::vector<std::string>& args, bool* missing) {
    std::optional<std::string> file;
    for (std::size_t at = 0; at < args.size();) {
        if (args[at] == "--config") {
            if (at + 1 == args.size()) {
                *missing = true;
                args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            file = args[at + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(at),
                       args.begin() + static_cast<std::ptrdiff_t>(at) + 2);
        } else if (args[at].starts_with("--config=")) {
            file = args[at].substr(9);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(at));
        } else {
            ++at;
        }
    }
    if (file && file->empty()) {
        *missing = true;
    }
    return file;
}

bool JsonGiven(const CLI::App& parser) {
    const CLI::Option* json = parser.get_option_no_throw("--json");
    return json != nullptr && json->count() > 0;
}

}  // namespace

int RunCli(const std::vector<std::string>& given, std::ostream& out, std::ostream& err,
           const CliProgram& program) {
    std::vector<std::string> args = given;
    bool noConfigFile = false;
    const std::optional<std::string> configFile = TakeConfigOption(args, &noConfigFile);
    const std::vector<std::string> line = CommandFirst(args);
    Tool tool(program.name, OnlyCommand(line));
    // Listed in the help; never parsed, being off the line by now.
    std::string listedOnly;
    tool.app
        .add_option("--config", listedOnly,
                    "The configuration file: serve's settings and [aliases], names "
                    "for attenuators that --path and --serial take (default: " +
                        program.configFile + ")")
        ->type_name("FILE");
    const std::size_t width = std::max<std::size_t>(program.width, 20);
    tool.app.footer(Wrapped(
        std::string(kNothingReadBack) + "\n" + OptionsBeforeTheCommand(program.name), width));
    for (CLI::App* parser : tool.parsers) {
        parser->footer(Wrapped(parser->get_footer(), width));
    }

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(line.rbegin(), line.rend());
    try {
        tool.app.parse(reversed);
    } catch (const CLI::Success& success) {
        return tool.app.exit(success, out, err);
    } catch (const CLI::ParseError& error) {
        // A failed parse cannot say whether --json was taken, so the words are searched: a
        // script that asked for JSON is answered in JSON whatever went wrong.
        const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
        const std::string message = ParseErrorText(error, tool.app);
        return ReportFailure({out, err, program.name, json}, kExitUsage, message, Usage(tool.app),
                             ErrorObject(failure::kUsage, message));
    }

    if (tool.version) {
        return PrintVersion({out, err, program.name});
    }
    for (std::size_t i = 0; i < tool.parsers.size(); ++i) {
        if (tool.parsers[i]->parsed()) {
            CommandStreams io{out, err, program.name, JsonGiven(*tool.parsers[i])};
            io.stateVariant = program.stateVariant;
            io.serveStopped = program.serveStopped;
            if (noConfigFile) {
                return ReportFailure(io, kExitUsage, failure::kUsage, "--config wants a FILE.");
            }
            // `list` names no attenuator, so a broken file does not keep it from listing them.
            if (tool.parsers[i]->get_name() == "list") {
                return tool.commands[i]->Run(io);
            }
            const LoadedServeConfig loaded =
                LoadServeConfig(configFile.value_or(program.configFile), configFile.has_value());
            if (!loaded.config) {
                return ReportFailure(io, kExitUsage, failure::kUsage,
                                     tool.parsers[i]->get_name() + ": " + loaded.error);
            }
            if (!loaded.config->aliases.empty()) {
                std::vector<AttachedSerial> serials;
                for (const AttachedAttenuator& device : ListAttenuators()) {
                    if (device.serial) {
                        serials.push_back({*device.serial, DeviceName(device)});
                    }
                }
                const std::string hiding = AliasHidingAttached(*loaded.config, serials);
                if (!hiding.empty()) {
                    return ReportFailure(io, kExitUsage, failure::kUsage,
                                         tool.parsers[i]->get_name() + ": " + hiding);
                }
            }
            io.config = &*loaded.config;
            return tool.commands[i]->Run(io);
        }
    }
    return ReportFailure({out, err, program.name}, kExitUsage, "A command is required.",
                         Usage(tool.app), ErrorObject(failure::kUsage, "A command is required."));
}

const DeviceAliases& CommandStreams::Aliases() const {
    static const DeviceAliases none;
    return config != nullptr ? config->aliases : none;
}

std::string CliCommand(const std::vector<std::string>& given) {
    std::vector<std::string> args = given;
    bool unused = false;
    TakeConfigOption(args, &unused);
    const std::vector<std::string> line = CommandFirst(args);
    return !line.empty() && IsCommand(line.front()) ? line.front() : std::string();
}
