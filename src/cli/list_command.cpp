#include <CLI/CLI.hpp>

#include "cli/attenuator_listing.h"
#include "cli/commands.h"
#include "cli/exit_status.h"

namespace {

class ListCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command = tool.add_subcommand(
            "list", "List the attached attenuators: index, path, serial number, product");
        command->add_flag("--json", m_json,
                          "Print a JSON array of objects with the fields index, path, serial "
                          "and product (null where the device gives none)");
        return command;
    }

    int Run(const CommandStreams& io) override {
        const auto attached = ListAttenuators();
        if (m_json) {
            WriteListJson(io.out, attached);
        } else {
            for (const auto& device : attached) {
                io.out << ListLine(device) << '\n';
            }
        }
        return kExitDone;
    }

private:
    bool m_json = false;
};

}  // namespace

std::unique_ptr<Command> MakeListCommand() {
    return std::make_unique<ListCommand>();
}
