#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/exit_status.h"
#include "cli/serve_config.h"
#include "cli/serve_service.h"
#include "scpi/device_instrument.h"
#include "scpi/listen_address.h"
#include "scpi/serve.h"

namespace {

constexpr const char* kServeFooter =
    "SCPI over a raw TCP socket (VISA resource TCPIP::<host>::5025::SOCKET), one command line "
    "ended by LF (CR LF accepted), commands separated by ';'. The device is chosen per "
    "connection: by --path, --serial or --index here, else the only one attached; DEVice:SELect "
    "\"<path>\" and DEVice:SELect:SERial \"<serial>\" choose another.\n"
    "Nothing is read back from the attenuator: ATTenuation?, STEPs:COUNt? and SWITching? answer "
    "what this server last wrote to that device, and 9.91E37 (SCPI's not-a-number) before the "
    "first write, after a failed write, after the device was unplugged and while none is chosen "
    "or attached.\n"
    "Only loopback clients are served unless --listen names another address; that needs --allow "
    "for every client range. Standard error has a line for each client accepted, refused and "
    "closed.\n"
    "Settings not given here come from the configuration file (--config FILE, default "
    "/etc/dravix/serve.toml): listen, allow, idle_timeout, max_clients; its [aliases] name "
    "attenuators by serial number for --path, --serial and DEVice:SELect. Started by systemd "
    "with a socket named scpi-raw, it serves that socket instead of --listen and tells systemd "
    "when it is ready.\n"
    "Exit status: 0 once stopped by SIGINT or SIGTERM, 1 when it cannot listen, 2 for a command "
    "line or configuration file it cannot use.";

class ServeCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command =
            tool.add_subcommand("serve", "Serve the attenuator as an SCPI instrument over TCP");
        m_command = command;
        command->add_option("--listen", m_listen, "Address and port to listen on")
            ->type_name("ADDR:PORT")
            ->default_str("127.0.0.1:5025");
        command->add_option("--allow", m_allow, "Let clients from this range in (repeatable)")
            ->type_name("CIDR");
        command
            ->add_option("--idle-timeout", m_idleSeconds,
                         "Close a client that sends no complete command for this long")
            ->type_name("SECONDS")
            ->check(CLI::Range(1, 24 * 60 * 60))
            ->default_val(300);
        command
            ->add_option("--max-clients", m_maxClients,
                         "Connections served at once; one more takes the slot of the client idle "
                         "longest")
            ->type_name("N")
            ->check(CLI::Range(1, 1024))
            ->default_val(64);
        m_choice.AddTo(*command);
        command->footer(kServeFooter);
        return command;
    }

    int Run(const CommandStreams& io) override {
        const std::string prefix = io.program + ": serve: ";
        if (io.config != nullptr) {
            const std::string problem = ApplyServeConfig(*io.config, *m_command);
            if (!problem.empty()) {
                io.err << prefix << problem << '\n';
                return kExitUsage;
            }
        }
        scpi::ServerOptions options;
        const auto endpoint = scpi::ParseListenAddress(m_listen);
        if (!endpoint) {
            io.err << prefix
                   << "--listen wants ADDR:PORT (for example 127.0.0.1:5025 or "
                      "[::1]:5025), not "
                   << m_listen << '\n';
            return kExitUsage;
        }
        options.endpoint = *endpoint;
        const ServiceStart service = TakeServiceSockets();
        if (!service.problem.empty()) {
            io.err << prefix << service.problem << '\n';
            return kExitDeviceFailed;
        }
        if (service.descriptor >= 0) {
            const auto handed = scpi::ParseListenAddress(service.local);
            if (!handed) {
                io.err << prefix << "the socket handed over as " << kScpiSocketName
                       << " is bound to " << service.local << ", which is no address to serve\n";
                return kExitDeviceFailed;
            }
            options.endpoint = *handed;
            options.handedSocket = service.descriptor;
        }
        for (const std::string& text : m_allow) {
            const auto range = scpi::ParseAddressRange(text);
            if (!range) {
                io.err << prefix
                       << "--allow wants an address range such as "
                          "192.168.1.0/24, not "
                       << text << '\n';
                return kExitUsage;
            }
            options.allowed.push_back(*range);
        }
        const std::string problem = scpi::ListenProblem(options);
        if (!problem.empty()) {
            io.err << prefix << problem << '\n';
            return kExitUsage;
        }
        options.idleTimeout = std::chrono::seconds(m_idleSeconds);
        options.maxClients = m_maxClients;
        const DeviceChoice choice = ResolveAlias(m_choice.Choice(), io.Aliases());
        const auto instrument = scpi::MakeDeviceInstrument(choice, DRAVIX_VERSION, io.Aliases());
        // The device may come later, so a choice that finds none does not stop the server; the
        // user hears of it at once all the same.
        const auto started = [&io, &choice, &prefix, &options] {
            const std::string notice = scpi::ChoiceNotice(choice);
            if (!notice.empty()) {
                io.err << prefix << notice << '\n' << std::flush;
            }
            // Port 0 is the system's choice, which only the server's first line tells.
            NotifyServing(options.endpoint.port() == 0 ? std::string()
                                                       : scpi::EndpointText(options.endpoint));
        };
        // Standard output may carry other data (the simulated build's report lines), so the
        // server's own lines go to standard error.
        const int served = scpi::Serve(options, *instrument, io.err, prefix, started);
        NotifyStopped();
        return served == 0 ? kExitDone : kExitDeviceFailed;
    }

private:
    std::string m_listen = "127.0.0.1:5025";
    std::vector<std::string> m_allow;
    int m_idleSeconds = 300;
    std::size_t m_maxClients = 64;
    DeviceChoiceOptions m_choice;
    CLI::App* m_command = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeServeCommand() {
    return std::make_unique<ServeCommand>();
}
