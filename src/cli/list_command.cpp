#include <CLI/CLI.hpp>

#include "cli/attenuator_listing.h"
#include "cli/command_output.h"
#include "cli/commands.h"
#include "cli/exit_status.h"

namespace {

class ListCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command = tool.add_subcommand(
            "list", "List the attached attenuators: index, path, serial number, product");
        AddJsonFlag(*command,
                    "Print a JSON array of objects with the fields index, path, serial and "
                    "product (null where the device gives none)");
        return command;
    }

    int Run(const CommandStreams& io) override {
        const auto attached = ListAttenuators();
        if (io.json) {
            WriteListJson(io.out, attached);
            return kExitDone;
        }
        // An empty listing is no failure, but a person at a terminal should not be left with
        // no output at all; standard output stays empty for scripts.
        if (attached.empty()) {
            io.err << io.program << ": No attenuator attached.\n";
        }
        for (const auto& device : attached) {
            io.out << ListLine(device) << '\n';
        }
        return kExitDone;
    }
};

}  // namespace

std::unique_ptr<Command> MakeListCommand() {
    return std::make_unique<ListCommand>();
}
