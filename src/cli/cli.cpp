#include "cli/cli.h"

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "device/hid_device.h"

namespace {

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

int PrintVersion(std::ostream& out, std::ostream& err) {
    out << "dravix-cli " << DRAVIX_VERSION << '\n';
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    BOOL release = 0;
    if (HidDevice_GetHidLibraryVersion(&major, &minor, &release) != kHidSuccess) {
        err << "dravix-cli: The HID library did not report its version.\n";
        return kExitDeviceFailed;
    }
    out << "HID library " << static_cast<unsigned>(major) << '.' << static_cast<unsigned>(minor)
        << (release == 0 ? " (debug build)" : "") << '\n';
    return kExitDone;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CLI::App tool{"Sets a USB step attenuator (10c4:82cd) from scripts and terminals.",
                  "dravix-cli"};
    tool.footer(kNothingReadBack);
    tool.require_subcommand(0, 1);
    bool version = false;
    tool.add_flag("--version", version, "Print the tool's version and the HID library's");

    const auto commands = MakeCommands();
    std::vector<std::pair<CLI::App*, Command*>> parsers;
    for (const auto& command : commands) {
        parsers.emplace_back(command->AddTo(tool), command.get());
    }

    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        tool.parse(reversed);
    } catch (const CLI::Success& success) {
        return tool.exit(success, out, err);
    } catch (const CLI::ParseError& error) {
        err << "dravix-cli: " << error.what() << '\n' << Usage(tool);
        return kExitUsage;
    }

    const CommandStreams io{out, err};
    if (version) {
        return PrintVersion(out, err);
    }
    for (const auto& [parser, command] : parsers) {
        if (parser->parsed()) {
            return command->Run(io);
        }
    }
    err << "dravix-cli: A command is required.\n" << Usage(tool);
    return kExitUsage;
}
