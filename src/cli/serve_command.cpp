/*
 * Turns the command line, an optional configuration file and sockets handed over by the service
 * manager into one running SCPI server. AddTo binds each option to a member and keeps the command
 * pointer; Run reads those members, so it needs AddTo and the parse before it. Run settles the
 * addresses, sockets and client ranges first, and only then starts the recording and builds the
 * instrument. It then hands control to scpi::Serve, which gets two callbacks, started and ready.
 * Each refusal on the way prints one prefixed line to io.err and returns an exit status.
 */
#include <CLI/CLI.hpp>
#include <optional>

#include "cli/alias_choice.h"
#include "cli/commands.h"
#include "cli/device_choice_options.h"
#include "cli/exit_status.h"
#include "cli/serve_config.h"
#include "cli/serve_recording.h"
#include "cli/serve_service.h"
#include "cli/serve_vxi11.h"
#include "instrument/device_instrument.h"
#include "server/listen_address.h"
#include "server/serve.h"

namespace {

// Help text only. It restates values that code decides, such as port 5025 and the exit statuses,
// so a change there has to be repeated here by hand.
constexpr const char* kServeFooter =
    "SCPI over a raw TCP socket (VISA resource TCPIP::<host>::5025::SOCKET), one command line "
    "ended by LF (CR LF accepted), commands separated by ';'. The device is chosen per "
    "connection: by --path, --serial or --index here, else the only one attached; DEVice:SELect "
    "\"<path>\" and DEVice:SELect:SERial \"<serial>\" choose another.\n"
    "Nothing is read back from the attenuator: ATTenuation?, STEPs:COUNt? and SWITching? answer "
    "what this server last wrote to that device, and 9.91E37 (SCPI's not-a-number) before the "
    "first write, after a failed write, after the device was unplugged and while none is chosen "
    "or attached.\n"
    "VXI-11 (VISA resource TCPIP::<host>::INSTR, or TCPIP::<host>::<serial>::INSTR) listens "
    "on the same address for the same clients, unless --no-vxi11.\n"
    "Only loopback clients are served unless --listen names another address; that needs --allow "
    "for every client range. Standard error has a line for each client accepted, refused and "
    "closed.\n"
    "Beside it, read-only: HTTP (the page /, the LXI identification document /lxi/identification) "
    "on the same address, port 80 or else 8080, and mDNS/DNS-SD adverts of the doors where they "
    "listen beyond loopback and avahi-daemon runs.\n"
    "Settings not given here come from the configuration file (--config FILE, default "
    "/etc/dravix/serve.toml): listen, allow, idle_timeout, max_clients, restore, state_directory, "
    "and [doors] vxi11, http, http_port, mdns; its [aliases] name "
    "attenuators by serial number for --path, --serial and DEVice:SELect. Started by systemd "
    "with sockets named scpi-raw, vxi11-core, portmapper, portmapper-udp (a datagram socket) or "
    "http, each door serves its socket instead of binding its own (the portmapper's skip rpcbind) "
    "and systemd is told once every door is open.\n"
    "Exit status: 0 once stopped by SIGINT or SIGTERM, 1 when it cannot listen, 2 for a command "
    "line or configuration file it cannot use.";

// The parser holds references to the members, so the object must stay alive and at one address
// from AddTo until Run has returned.
class ServeCommand : public Command {
public:
    CLI::App* AddTo(CLI::App& tool) override {
        CLI::App* command =
            tool.add_subcommand("serve", "Serve the attenuator as an SCPI instrument over TCP");
        m_command = command;
        // default_str changes only what the help shows. The default in effect is the initializer
        // of m_listen, so the two must be changed together.
        command->add_option("--listen", m_listen, "Address and port to listen on")
            ->type_name("ADDR:PORT")
            ->default_str("127.0.0.1:5025");
        // Kept as text here and parsed in Run, which can then quote the refused range in its own
        // message.
        command->add_option("--allow", m_allow, "Let clients from this range in (repeatable)")
            ->type_name("CIDR");
        // The range is inclusive, 1 to 86400 seconds (one day). Since 0 is refused, the option
        // cannot ask for no timeout at all. Unlike default_str, default_val also writes the value
        // to the member.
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
        // No default_val here: the optional stays empty when no port is given, which is how Run
        // tells that from a chosen port, 0 included.
        command
            ->add_option("--http-port", m_httpPort,
                         "Port of the HTTP door (default 80, or 8080 where 80 cannot be bound)")
            ->type_name("N")
            ->check(CLI::Range(0, 65535));
        command->add_flag("--no-http", m_noHttp,
                          "No HTTP door (the welcome page and the LXI identification document)");
        command->add_flag("--no-mdns", m_noAdverts, "No mDNS/DNS-SD adverts of the doors");
        m_choice.AddTo(*command);
        m_vxi11.AddTo(*command);
        m_recording.AddTo(*command);
        command->footer(kServeFooter);
        return command;
    }

    // Text the user can correct gives kExitUsage; a failure to take the handed sockets, an
    // unusable handed address or a failed server gives kExitDeviceFailed.
    int Run(const CommandStreams& io) override {
        const std::string prefix = io.program + ": serve: ";
        // Comes before any member is read, because the settings reach this object only through the
        // command's options. A null config means there is no file to apply.
        if (io.config != nullptr) {
            const std::string problem = ApplyServeConfig(*io.config, *m_command);
            if (!problem.empty()) {
                io.err << prefix << problem << '\n';
                return kExitUsage;
            }
        }
        scpi::ServerOptions options;
        // Parsed even if a handed socket replaces the address later, so a malformed --listen is
        // refused in that case too.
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
        // The pointers refer into service, which lives until Run returns. The second loop compares
        // these addresses to tell which door a socket belongs to.
        const std::pair<const char*, const HandedDoorSocket*> handedDoors[] = {
            {kScpiSocketName, &service.scpi},
            {kVxi11CoreSocketName, &service.vxi11Core},
            {kPortmapperSocketName, &service.portmapper},
            {kPortmapperUdpSocketName, &service.portmapperUdp},
            {kHttpSocketName, &service.http},
        };
        // The SCPI and HTTP addresses are parsed again further down and dereferenced without a
        // test; this loop is what guarantees that those results hold a value.
        for (const auto& [name, socket] : handedDoors) {
            if (socket->Handed() && !scpi::ParseListenAddress(socket->local)) {
                io.err << prefix << "the socket handed over as " << name << " is bound to "
                       << socket->local << ", which is no address to serve\n";
                return kExitDeviceFailed;
            }
        }
        // A socket no door serves would take connections that are never answered.
        for (const auto& [name, socket] : handedDoors) {
            // VXI-11 is found by elimination: whatever is neither SCPI nor HTTP counts, so both
            // portmapper sockets do. A new kind of door added to the table would be taken for
            // VXI-11 unless this line changes.
            const bool vxi11 = socket != &service.scpi && socket != &service.http;
            // The SCPI door has no switch, so off is false for it. An HTTP socket together with
            // --no-http gives vxi11 false and off true, and is refused.
            const bool off = vxi11 ? !m_vxi11.On() : socket == &service.http && m_noHttp;
            if (socket->Handed() && off) {
                io.err << prefix << "a socket was handed over as " << name << ", but the "
                       << (vxi11 ? "VXI-11 door is off (--no-vxi11 or [doors] vxi11)"
                                 : "HTTP door is off (--no-http or [doors] http)")
                       << '\n';
                return kExitUsage;
            }
        }
        // The handed socket's address overrides --listen, and does so before ListenProblem, which
        // thus judges the address really in use.
        if (service.scpi.Handed()) {
            options.endpoint = *scpi::ParseListenAddress(service.scpi.local);
            options.handedSocket = service.scpi.descriptor;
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
        options.limits.idleTimeout = std::chrono::seconds(m_idleSeconds);
        options.limits.maxClients = m_maxClients;
        // Both forms are kept: the resolved choice selects the device, while the one given
        // supplies the user's alias for the notice.
        const DeviceChoice given = m_choice.Choice();
        const DeviceChoice choice = ResolveAliasAmongAttached(given, io);
        // Made before the instrument and gone after it: its writes are recorded to the end.
        const auto recording = m_recording.Start(io.err, prefix, io.stateVariant);
        options.events = recording->Events();
        options.stopped = io.serveStopped;
        const auto instrument = scpi::MakeDeviceInstrument(choice, DRAVIX_VERSION,
                                                           recording->Recording(), io.Aliases());
        // The device may come later, so a choice that finds none does not stop the server; the
        // user hears of it at once all the same.
        const auto started = [&io, &given, &choice, &prefix, &instrument, &options] {
            std::string notice = scpi::ChoiceNotice(choice);
            // An alias is named as the user gave it, with the file it comes from, in place of
            // the serial number it stands for.
            const std::string alias = AliasNotAttachedText(given, io);
            // This depends on the exact wording of ChoiceNotice. The text before the semicolon
            // gives way to the alias text and the rest is kept; if the wording changes, the notice
            // is printed unaltered. The npos test must precede substr, which throws for a position
            // past the end.
            const std::size_t rest = notice.find("; serving all the same");
            if (!alias.empty() && notice.starts_with("no attached attenuator has ") &&
                rest != std::string::npos) {
                notice = alias + notice.substr(rest);
            }
            if (!notice.empty()) {
                io.err << prefix << notice << '\n' << std::flush;
            }
            // Before the loop runs: no connection's command can come first.
            instrument->RestoreAttached();
        };
        // Once the last door is open: whoever waits for READY=1 may use any of them.
        const auto ready = [&options] {
            // Port 0 is the system's choice, which only the server's first line tells.
            NotifyServing(options.endpoint.port() == 0 ? std::string()
                                                       : scpi::EndpointText(options.endpoint));
        };
        // Standard output may carry other data (the simulated build's report lines), so the
        // server's own lines go to standard error.
        scpi::web::WebDoorOptions web;
        web.http = !m_noHttp;
        // A value that passed the option's range check is at most 65535, so the cast loses
        // nothing. Without one, web keeps its own default port.
        if (m_httpPort) {
            web.httpPort = static_cast<unsigned short>(*m_httpPort);
        }
        web.adverts = !m_noAdverts;
        web.version = DRAVIX_VERSION;
        if (service.http.Handed()) {
            web.httpSocket = service.http.descriptor;
            web.httpAt = *scpi::ParseListenAddress(service.http.local);
        }
        // VXI-11 clients find the core channel through the portmapper on port 111.
        if (m_vxi11.On()) {
            web.vxi11Port = 111;
        }
        // The callbacks capture locals of Run by reference, so they are valid only while this call
        // lasts.
        const int served = scpi::Serve(options, *instrument, io.err, prefix, started,
                                       m_vxi11.Doors(prefix, service), web, ready);
        // Reached whether serving succeeded or failed, but not after the early returns above.
        NotifyStopped();
        return served == 0 ? kExitDone : kExitDeviceFailed;
    }

private:
    std::string m_listen = "127.0.0.1:5025";
    std::vector<std::string> m_allow;
    int m_idleSeconds = 300;
    std::size_t m_maxClients = 64;
    // Empty means that no port was chosen, which differs from port 0.
    std::optional<int> m_httpPort;
    bool m_noHttp = false;
    bool m_noAdverts = false;
    DeviceChoiceOptions m_choice;
    ServeVxi11Options m_vxi11;
    ServeRecordingOptions m_recording;
    // Not owned: the parent parser owns the subcommand. Null until AddTo has run, and Run
    // dereferences it when there is a configuration.
    CLI::App* m_command = nullptr;
};

}  // namespace

// The only way to the class from other source files, since the unnamed namespace hides it.
std::unique_ptr<Command> MakeServeCommand() {
    return std::make_unique<ServeCommand>();
}
