// dravix-cli-sim: dravix-cli over a simulated bench of two attenuators, to try the tool without
// hardware. Every run starts a fresh bench; what it writes goes into a state record of its own
// (dravix-sim beside dravix), so that the bench's SIM0001 and SIM0002 never join the record of
// the real attenuators. Each report a device received is printed afterwards on standard error as
// "bench: <path> <bytes in hex>".
// `serve` runs until it is stopped, so there each report is printed on standard output the
// moment it is delivered, "<path> <bytes in hex>" as the panel's demo prints them; the server's
// own lines go to standard error. Those lines are written straight to the descriptor, so that a
// signal or a slow reader loses none that a client was told had been sent; when the reader has
// gone (`serve | head -1`) the server stops and says so. A reader that takes nothing does not
// hold up SIGINT or SIGTERM: the reports it did not take are counted on standard error.
// `--unplug WHICH@MS`, anywhere on the line and as often as wanted, pulls the bench's attenuator
// WHICH (a serial number or a path) MS milliseconds after the start, as a cable pulled during a
// run would; it is the bench's option, never the tool's. So is `--attenuators N` (1 to 16), the
// bench's size, for lockstep runs on more than its usual two.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/report_printer.h"
#include "cli/cli.h"
#include "hidlib/sim/bench.h"

namespace {

constexpr const char* kUnplug = "--unplug";
constexpr const char* kAttenuators = "--attenuators";
constexpr long kMostAttenuators = 16;

struct Unplugging {
    hidsim::DeviceId device;
    std::chrono::milliseconds after;
};

// Milliseconds in plain digits, up to a day.
std::optional<long> Milliseconds(const std::string& text) {
    if (text.empty() || text.size() > 8 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const long value = std::stol(text);
    return value <= 86400000L ? std::optional<long>(value) : std::nullopt;
}

// The bench's attenuator of that serial number or path.
std::optional<hidsim::DeviceId> BenchDevice(const std::string& which) {
    for (const hidsim::DeviceId device : hidsim::Devices()) {
        const std::optional<hidsim::DeviceState> state = hidsim::State(device);
        if (state && (state->properties.serial == which || state->properties.path == which)) {
            return device;
        }
    }
    return std::nullopt;
}

// Takes --attenuators N (or --attenuators=N) off the line into `count`; an error's text when its
// value is not a count from 1 to kMostAttenuators.
std::string TakeAttenuatorCount(std::vector<std::string>& args, long* count) {
    for (std::size_t i = 0; i < args.size();) {
        std::string value;
        if (args[i] == kAttenuators) {
            if (i + 1 >= args.size()) {
                return std::string(kAttenuators) + " wants a count from 1 to 16.";
            }
            value = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else if (args[i].rfind(std::string(kAttenuators) + "=", 0) == 0) {
            value = args[i].substr(std::string(kAttenuators).size() + 1);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
            continue;
        }
        // Plain digits, read as the milliseconds of --unplug are.
        const std::optional<long> n = Milliseconds(value);
        if (!n || *n < 1 || *n > kMostAttenuators) {
            return std::string(kAttenuators) + " " + value + ": wants a count from 1 to 16.";
        }
        *count = *n;
    }
    return {};
}

// "SIM0001 (sim://attenuator-1), SIM0002 (sim://attenuator-2)".
std::string BenchNames() {
    std::string names;
    for (const hidsim::DeviceId device : hidsim::Devices()) {
        if (const std::optional<hidsim::DeviceState> state = hidsim::State(device)) {
            names += (names.empty() ? "" : ", ") + state->properties.serial + " (" +
                     state->properties.path + ")";
        }
    }
    return names;
}

// Takes every --unplug off the line; an error's text when one is malformed or names no
// attenuator of the bench.
std::string TakeUnpluggings(std::vector<std::string>& args, std::vector<Unplugging>* found) {
    for (std::size_t i = 0; i < args.size();) {
        std::string value;
        if (args[i] == kUnplug) {
            if (i + 1 >= args.size()) {
                return std::string(kUnplug) + " wants WHICH@MS, for example SIM0001@1500.";
            }
            value = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                       args.begin() + static_cast<std::ptrdiff_t>(i + 2));
        } else if (args[i].rfind(std::string(kUnplug) + "=", 0) == 0) {
            value = args[i].substr(std::string(kUnplug).size() + 1);
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
            continue;
        }
        const std::size_t at = value.rfind('@');
        const std::optional<long> ms =
            at == std::string::npos ? std::nullopt : Milliseconds(value.substr(at + 1));
        if (!ms || at == 0) {
            return std::string(kUnplug) + " " + value +
                   ": wants WHICH@MS, a serial number or path and the milliseconds after the "
                   "start, for example SIM0001@1500.";
        }
        const std::string which = value.substr(0, at);
        const std::optional<hidsim::DeviceId> device = BenchDevice(which);
        if (!device) {
            return std::string(kUnplug) + " " + value + ": the bench has no attenuator " + which +
                   " (it has " + BenchNames() + ").";
        }
        found->push_back({*device, std::chrono::milliseconds(*ms)});
    }
    return {};
}

// Pulls each attenuator at its time from the start, on a thread of its own; stops early when
// the command is done.
class UnplugTimer {
public:
    explicit UnplugTimer(std::vector<Unplugging> unpluggings)
        : m_start(std::chrono::steady_clock::now()) {
        if (!unpluggings.empty()) {
            m_thread = std::thread([this, all = std::move(unpluggings)] { Run(all); });
        }
    }
    ~UnplugTimer() {
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    UnplugTimer(const UnplugTimer&) = delete;
    UnplugTimer& operator=(const UnplugTimer&) = delete;

private:
    void Run(std::vector<Unplugging> all) {
        std::stable_sort(all.begin(), all.end(), [](const Unplugging& a, const Unplugging& b) {
            return a.after < b.after;
        });
        std::unique_lock lock(m_mutex);
        for (const Unplugging& one : all) {
            if (m_wake.wait_until(lock, m_start + one.after, [this] { return m_done; })) {
                return;
            }
            hidsim::Detach(one.device);
        }
    }

    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

}  // namespace

int main(int argc, char** argv) {
    // As dravix-cli: the character type and the error texts of the user's locale, no more.
    std::setlocale(LC_CTYPE, "");
#ifdef LC_MESSAGES  // POSIX's; Windows' C library has no such category
    std::setlocale(LC_MESSAGES, "");
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    CliProgram program{"dravix-cli-sim", TerminalWidth()};
    program.stateVariant = "-sim";
    long attenuators = 2;
    if (const std::string problem = TakeAttenuatorCount(args, &attenuators); !problem.empty()) {
        std::cerr << program.name << ": " << problem << '\n';
        return 2;
    }
    for (long i = 0; i < attenuators; ++i) {
        hidsim::AttachAttenuator();
    }
    std::vector<Unplugging> unpluggings;
    if (const std::string problem = TakeUnpluggings(args, &unpluggings); !problem.empty()) {
        std::cerr << program.name << ": " << problem << '\n';
        return 2;
    }

    if (CliCommand(args) == "serve") {
        bool readerGone = false;
        ReportPrinter printer(ReportPrinter::kStandardOutput, [&](const std::string& why) {
            std::cerr << program.name << ": standard output: " << why
                      << "; stopping, as report lines can no longer be printed\n";
            readerGone = true;
            // The server stops on SIGTERM, between two of its handlers.
            std::raise(SIGTERM);
        });
        // A reader that takes nothing would hold the write under way, and with it the stop,
        // for as long as it pleases: once no client can hear that the write was done, its line
        // and any later one are given up.
        program.serveStopped = [&printer] { printer.Stop(); };
        const UnplugTimer timer(std::move(unpluggings));
        const int status = RunCli(args, std::cout, std::cerr, program);
        if (const std::size_t unprinted = printer.Unprinted(); unprinted > 0) {
            std::cerr << program.name << ": " << unprinted
                      << (unprinted == 1 ? " report" : " reports")
                      << " received by the bench not printed: standard output took no more\n";
        }
        return readerGone ? 1 : status;
    }

    std::ostringstream received;
    int status = 0;
    {
        ReportPrinter printer(received);
        const UnplugTimer timer(std::move(unpluggings));
        status = RunCli(args, std::cout, std::cerr, program);
    }
    std::istringstream lines(received.str());
    for (std::string line; std::getline(lines, line);) {
        std::cerr << "bench: " << line << '\n';
    }
    return status;
}
