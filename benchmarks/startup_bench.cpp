// Start-up to the first painted window, and peak memory up to it, of dravix, dravix-sim and a
// bare Qt dialog built in the same tree. The three run in turn in every round, each starting
// the round in turn, so that a busy machine slows them alike. Each runs offscreen with the first
// paint probe preloaded, which reports the peak resident set and ends the program once its
// first window has painted.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/benchmarks.h"

extern char** environ;

namespace {

struct Program {
    const char* name;
    const char* path;
};

constexpr std::array<Program, 3> kPrograms{{
    {"bare", BARE_DIALOG_PROGRAM},
    {"dravix", DRAVIX_PROGRAM},
    {"dravix_sim", DRAVIX_SIM_PROGRAM},
}};

// Far longer than any start-up; a program that never paints is ended and the run fails.
constexpr auto kPatience = std::chrono::seconds(30);

struct Sample {
    double seconds;
    double peakMiB;
};

std::vector<char*> ChildEnvironment(std::vector<std::string>& storage, const std::string& report) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("QT_QPA_PLATFORM=", 0) != 0 && text.rfind("LD_PRELOAD=", 0) != 0 &&
            text.rfind("FIRST_PAINT_REPORT=", 0) != 0) {
            storage.push_back(text);
        }
    }
    storage.push_back("QT_QPA_PLATFORM=offscreen");
    storage.push_back(std::string("LD_PRELOAD=") + FIRST_PAINT_PROBE);
    storage.push_back("FIRST_PAINT_REPORT=" + report);
    std::vector<char*> pointers;
    for (std::string& text : storage) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

std::optional<long> ReadPeakKiB(const std::string& report) {
    std::FILE* in = std::fopen(report.c_str(), "r");
    if (in == nullptr) {
        return std::nullopt;
    }
    long peak = -1;
    const bool read = std::fscanf(in, "%ld", &peak) == 1;
    std::fclose(in);
    std::remove(report.c_str());
    return read && peak > 0 ? std::optional<long>(peak) : std::nullopt;
}

// `directory` is the run's own, so that no one else can place a file where a report goes.
std::optional<Sample> Run(const Program& program, const std::string& directory) {
    const std::string report = directory + "/" + program.name;
    std::vector<std::string> storage;
    std::vector<char*> env = ChildEnvironment(storage, report);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dravix-sim prints every delivered report; the figures are about the window.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string path = program.path;
    char* argv[] = {path.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > kPatience) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const std::optional<long> peak = ReadPeakKiB(report);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !peak) {
        return std::nullopt;
    }
    return Sample{elapsed.count(), static_cast<double>(*peak) / 1024.0};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void RunStartup(benchmark::State& state) {
    std::array<std::vector<double>, kPrograms.size()> seconds;
    std::array<double, kPrograms.size()> peak{};
    char directoryTemplate[] = "/tmp/dravix-startup-XXXXXX";
    if (mkdtemp(directoryTemplate) == nullptr) {
        state.SkipWithError("no directory for the reports");
        return;
    }
    const std::string directory = directoryTemplate;
    std::size_t round = 0;
    for (auto _ : state) {
        double roundSeconds = 0;
        for (std::size_t i = 0; i < kPrograms.size(); ++i) {
            const std::size_t which = (round + i) % kPrograms.size();
            const std::optional<Sample> sample = Run(kPrograms[which], directory);
            if (!sample) {
                rmdir(directory.c_str());
                state.SkipWithError(
                    (std::string(kPrograms[which].name) + " did not paint its window").c_str());
                return;
            }
            seconds[which].push_back(sample->seconds);
            peak[which] = std::max(peak[which], sample->peakMiB);
            roundSeconds += sample->seconds;
        }
        state.SetIterationTime(roundSeconds);
        ++round;
    }
    rmdir(directory.c_str());
    for (std::size_t i = 0; i < kPrograms.size(); ++i) {
        const std::string name = kPrograms[i].name;
        state.counters[name + "_ms"] = Median(seconds[i]) * 1000.0;
        state.counters[name + "_MiB"] = peak[i];
    }
}

}  // namespace

void RegisterStartupBenchmarks(bool smoke) {
    auto* b = benchmark::RegisterBenchmark(kStartup, RunStartup);
    b->Unit(benchmark::kMillisecond)->UseManualTime();
    b->Iterations(smoke ? 1 : 15);
}
