/*
 * Turns a stop from outside into a call of `first` or `again` outside any signal handler. On
 * Windows the platform's console handler passes each event in, and an atomic flag tells the first
 * from the rest. Elsewhere the signal handler only writes the signal's number to a pipe, and a
 * thread reads the numbers back and makes the calls. The watch sets this up when constructed and
 * undoes it when destroyed.
 */
#include "cli/stop_signals.h"

#include <atomic>
#include <utility>

#ifdef _WIN32
#include "platform/win32/console_stop.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>
#endif

int ExitStatusOf(StopCause cause) {
    switch (cause) {
        case StopCause::Interrupt:
            return 128 + 2;
        case StopCause::Hangup:
        case StopCause::ConsoleClosed:
            return 128 + 1;
        case StopCause::Terminate:
        case StopCause::Logoff:
        case StopCause::Shutdown:
            break;
    }
    return 128 + 15;
}

std::string CauseText(StopCause cause) {
    switch (cause) {
        case StopCause::Interrupt:
            return "Ctrl+C";
        case StopCause::Terminate:
            return "SIGTERM";
        case StopCause::Hangup:
            return "SIGHUP";
        case StopCause::ConsoleClosed:
            return "the console's closing";
        case StopCause::Logoff:
            return "logoff";
        case StopCause::Shutdown:
            break;
    }
    return "shutdown";
}

#ifdef _WIN32

struct StopSignals::Watch {
    Watch(Handler first, Handler again)
        : handler([this, first = std::move(first),
                   again = std::move(again)](platform::ConsoleEvent event) {
              const StopCause cause =
                  event == platform::ConsoleEvent::Close      ? StopCause::ConsoleClosed
                  : event == platform::ConsoleEvent::Logoff   ? StopCause::Logoff
                  : event == platform::ConsoleEvent::Shutdown ? StopCause::Shutdown
                                                              : StopCause::Interrupt;
              // The exchange returns the old value, so even of two events handled at once exactly
              // one finds false and calls `first`.
              if (!stopped.exchange(true)) {
                  first(cause);
              } else {
                  again(cause);
              }
          }) {}
    // Declared before `handler`, which uses it: members are destroyed in reverse order, so the
    // flag outlives the handler.
    std::atomic<bool> stopped{false};
    platform::ConsoleStopHandler handler;
};

#else

namespace {

// The write end of the watch's pipe, for the handler: a signal's number is one byte, 0 ends the
// watch. Only one watch is set at a time.
std::atomic<int> g_signalPipe{-1};

extern "C" void OnStopSignal(int number) {
    // The signal may land between a failed call and the reading of its `errno`, which `write`
    // could overwrite.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: a full pipe already holds a stop, and the handler must never wait.
    [[maybe_unused]] const ssize_t written = write(g_signalPipe.load(), &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

struct StopSignals::Watch {
    Watch(Handler first, Handler again) {
        // Without a pipe no action is installed: the signals keep the effect they had, and -1
        // tells the destructor there is nothing to undo.
        if (pipe(fds) != 0) {
            fds[0] = fds[1] = -1;
            return;
        }
        for (const int fd : fds) {
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        // Stored before the first `sigaction`, since a signal may arrive as soon as that returns.
        g_signalPipe.store(fds[1]);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // The attenuators' transfers and the terminal's writes go on after a stop.
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &action, &previous[i]);
        }
        thread = std::thread([this, first = std::move(first), again = std::move(again)] {
            bool stopped = false;
            for (;;) {
                pollfd wait{fds[0], POLLIN, 0};
                if (poll(&wait, 1, -1) < 0 && errno != EINTR) {
                    return;
                }
                // After EINTR the non-blocking read finds nothing or a byte that has just come;
                // either way the loop returns to `poll`.
                unsigned char byte = 0;
                while (read(fds[0], &byte, 1) == 1) {
                    if (byte == 0) {
                        return;
                    }
                    const StopCause cause = byte == SIGINT   ? StopCause::Interrupt
                                            : byte == SIGHUP ? StopCause::Hangup
                                                             : StopCause::Terminate;
                    // Two quick Ctrl+C leave the bytes 2 and 2: the first calls `first`, the
                    // second `again`. This one thread makes both calls, so the second waits until
                    // `first` returns.
                    if (!stopped) {
                        stopped = true;
                        first(cause);
                    } else {
                        again(cause);
                    }
                }
            }
        });
    }

    // The old actions come back first, so no new signal is queued behind the end mark. Stops
    // already in the pipe are still reported before the 0 is read, so what the handlers use must
    // live until `join` returns. The watch must not be destroyed from within a handler, as the
    // thread would then join itself.
    ~Watch() {
        if (fds[0] < 0) {
            return;
        }
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            sigaction(kSignals[i], &previous[i], nullptr);
        }
        const unsigned char end = 0;
        // The pipe is empty enough for one byte once the watch has read what came before.
        while (write(fds[1], &end, 1) != 1 && errno == EAGAIN) {
            pollfd room{fds[1], POLLOUT, 0};
            poll(&room, 1, 100);
        }
        thread.join();
        g_signalPipe.store(-1);
        close(fds[0]);
        close(fds[1]);
    }

    int fds[2] = {-1, -1};
    struct sigaction previous[std::size(kSignals)]{};
    std::thread thread;
};

#endif

StopSignals::StopSignals(Handler first, Handler again)
    : m_watch(std::make_unique<Watch>(std::move(first), std::move(again))) {}

// Defaulted here, where `Watch` is a complete type, as `unique_ptr` needs to delete it.
StopSignals::~StopSignals() = default;
