/*
 * Runs the device program as a child whose standard output comes back through a pipe. Plugging
 * forks and executes it, then holds the caller until the first line reads "ready". After that each
 * line is one report, cut out of a buffer that collects whatever the pipe delivers and parsed from
 * hex into bytes. Unplugging sends SIGTERM, reaps the child and closes the pipe; the destructor
 * does the same if nobody has yet.
 */
#include "kernel/attenuator_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

constexpr auto kReadyTimeout = std::chrono::seconds(10);
const char* const kProgram = "/bin/kernel_attenuator";

// The dummy_hcd controllers in name order: attenuator i of the USB kind uses the i-th.
std::vector<std::string> DeviceControllers() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/sys/class/udc")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.emplace_back(entry->d_name);
            }
        }
        closedir(dir);
    }
    // readdir promises no order, so sorting is what ties an index to the same controller on each
    // call.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string KindName(DeviceKind kind) {
    return kind == DeviceKind::kUhid ? "uhid" : "usb";
}

std::unique_ptr<AttenuatorProcess> AttenuatorProcess::Plug(DeviceKind kind, int index,
                                                           const PlugOptions& options) {
    std::vector<std::string> args = {kProgram, KindName(kind),
                                     KindName(kind) + std::to_string(index)};
    if (kind == DeviceKind::kUsb) {
        const std::vector<std::string> controllers = DeviceControllers();
        // A negative index becomes a huge unsigned value here and is refused as well.
        if (static_cast<std::size_t>(index) >= controllers.size()) {
            std::fprintf(stderr, "no device controller for USB attenuator %d\n", index);
            return nullptr;
        }
        args.push_back(controllers[static_cast<std::size_t>(index)]);
        args.push_back("--ids");
        args.push_back(options.ids);
        if (options.stall) {
            args.push_back("--stall");
        }
    }
    int pipeFds[2];
    // Close-on-exec drops both pipe ends in the executed program; the copy that dup2 puts on
    // standard output does not inherit the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        return nullptr;
    }
    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return nullptr;
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(kProgram, argv.data());
        // Reached when execv fails. _exit leaves the stdio buffers copied from the parent
        // unflushed, so its output is not printed twice.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives end of file at once
    // instead of using up the ready time-out.
    close(pipeFds[1]);
    std::unique_ptr<AttenuatorProcess> process(new AttenuatorProcess(pid, pipeFds[0]));
    const auto ready = process->NextLine(kReadyTimeout);
    if (!ready || *ready != "ready") {
        process->Unplug();
        return nullptr;
    }
    return process;
}

AttenuatorProcess::~AttenuatorProcess() {
    Unplug();
}

bool AttenuatorProcess::Unplug() {
    if (pid_ <= 0) {
        return false;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    const bool reaped = waitpid(pid_, &status, 0) == pid_;
    // Marks the child as gone: a second call returns false, and NextLine stops before it touches
    // the closed descriptor.
    pid_ = -1;
    close(output_);
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> AttenuatorProcess::NextLine(std::chrono::milliseconds timeout) {
    // The deadline is fixed once, so output that trickles in without a newline cannot stretch the
    // wait. Lines already buffered are returned even after an unplug.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || pid_ <= 0) {
            return std::nullopt;
        }
        pollfd watch{output_, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char chunk[256];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<std::vector<std::uint8_t>> AttenuatorProcess::NextReport(
    std::chrono::milliseconds timeout) {
    const auto line = NextLine(timeout);
    if (!line) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::istringstream in(*line);
    unsigned value = 0;
    // "03 00 0C" gives {3, 0, 12}. An empty line gives an empty vector, which differs from the
    // nullopt of a time-out.
    while (in >> std::hex >> value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, text.empty() ? "%02X" : " %02X", b);
        text += hex;
    }
    return text.empty() ? "(nothing)" : text;
}
