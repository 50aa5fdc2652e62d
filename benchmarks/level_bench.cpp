// `dravix-cli-sim level 12 --serial SIM0001`, start to exit, paired with its floor: level-floor,
// a C program that starts the same simulated bench, finds the attenuator by its serial number
// through the same HID library calls and writes the same report, with nothing else (no options,
// no configuration, no state record). Each pair runs the two back to back, the first of the pair
// alternating, so that both meet the same minute of the machine; the figure that counts is the
// median over pairs of each pair's ratio. /bin/true runs in every pair as well, for the cost of
// any process at all. The state record goes to a directory of the run's own.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "benchmarks/benchmarks.h"

extern char** environ;

namespace {

struct Command {
    const char* name;
    std::vector<std::string> argv;
};

std::vector<std::string> Environment(const std::string& stateHome) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_STATE_HOME=", 0) != 0) {
            env.push_back(text);
        }
    }
    env.push_back("XDG_STATE_HOME=" + stateHome);
    return env;
}

// Seconds from the spawn to the exit; nullopt when the program failed.
std::optional<double> Time(const Command& command, std::vector<std::string>& env) {
    std::vector<std::string> args = command.argv;
    std::vector<char*> argv;
    for (auto& text : args) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& text : env) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    // Each program here ends by itself within milliseconds; a blocking wait adds no polling
    // interval to the figure.
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return elapsed.count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void RunLevelAgainstFloor(benchmark::State& state) {
    const std::array<Command, 3> commands{{
        {"cli", {DRAVIX_CLI_SIM_PROGRAM, "level", "12", "--serial", "SIM0001"}},
        {"floor", {LEVEL_FLOOR_PROGRAM, "SIM0001", "12"}},
        {"true", {"/bin/true"}},
    }};
    char directoryTemplate[] = "/tmp/dravix-level-XXXXXX";
    if (mkdtemp(directoryTemplate) == nullptr) {
        state.SkipWithError("no directory for the state record");
        return;
    }
    const std::string directory = directoryTemplate;
    std::vector<std::string> env = Environment(directory);
    std::array<std::vector<double>, 3> seconds;
    std::vector<double> ratios;
    std::size_t pair = 0;
    for (auto _ : state) {
        std::array<double, 3> taken{};
        for (std::size_t i = 0; i < commands.size(); ++i) {
            const std::size_t which = (pair + i) % commands.size();
            const std::optional<double> elapsed = Time(commands[which], env);
            if (!elapsed) {
                std::filesystem::remove_all(directory);
                state.SkipWithError((std::string(commands[which].name) + " failed").c_str());
                return;
            }
            taken[which] = *elapsed;
        }
        for (std::size_t i = 0; i < commands.size(); ++i) {
            seconds[i].push_back(taken[i]);
        }
        ratios.push_back(taken[0] / taken[1]);
        state.SetIterationTime(taken[0] + taken[1] + taken[2]);
        ++pair;
    }
    std::filesystem::remove_all(directory);
    state.counters["cli_p50_us"] = Median(seconds[0]) * 1e6;
    state.counters["floor_p50_us"] = Median(seconds[1]) * 1e6;
    state.counters["true_p50_us"] = Median(seconds[2]) * 1e6;
    state.counters["cli_over_floor_p50"] = Median(ratios);
}

}  // namespace

void RegisterLevelBenchmarks(bool smoke) {
    auto* b = benchmark::RegisterBenchmark(kLevelAgainstFloor, RunLevelAgainstFloor);
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(smoke ? 1 : 300);
}
