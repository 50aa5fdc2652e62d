#include "bench/report_printer.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "hidlib/sim/bench.h"
#include "hidlib/sim/report_text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

// Windows knows neither signals that interrupt a write nor SIGPIPE; a pipe without a reader
// fails the write.
// A write that blocks cannot be interrupted here: Stop gives up the lines after it.
int WriteAll(int fd, const char* data, std::size_t size, const std::atomic<bool>& givenUp) {
    while (size > 0) {
        if (givenUp) {
            return ECANCELED;
        }
        const unsigned chunk = size > 0x10000 ? 0x10000u : static_cast<unsigned>(size);
        const int written = _write(fd, data, chunk);
        if (written < 0) {
            return errno;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

#else

// SIGPIPE is blocked for this thread while it writes, and one that a gone reader raised is
// taken back before the mask is restored, so that the write fails with EPIPE instead of the
// signal ending the process, whatever the program does with SIGPIPE.
class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_alreadyPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }

    ~SigpipeBlocked() {
        if (m_raised && !m_alreadyPending) {
            const timespec now{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &now) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

    void Raised() { m_raised = true; }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_alreadyPending = false;
    bool m_raised = false;
};

// Interrupts a thread's blocked write: installed without SA_RESTART, so that the write returns
// (EINTR, or short) instead of going on. SIGURG's default is to be ignored, so one that comes
// when no printer is there ends nothing.
constexpr int kInterruptSignal = SIGURG;

void Interrupted(int) {}

int WriteAll(int fd, const char* data, std::size_t size, const std::atomic<bool>& givenUp) {
    SigpipeBlocked blocked;
    while (size > 0) {
        // Checked before each write and after each interruption: Stop interrupts again and again
        // until the writer has left, so a signal that came just before the write is no loss.
        if (givenUp) {
            return ECANCELED;
        }
        const ssize_t written = ::write(fd, data, size);
        if (written >= 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
            continue;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // Someone made the descriptor non-blocking: wait until it takes more.
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, -1);
            continue;
        }
        if (error == EPIPE) {
            blocked.Raised();
        }
        return error;
    }
    return 0;
}

#endif

}  // namespace

ReportPrinter::ReportPrinter(std::ostream& out) : ReportPrinter(-1, {}) {
    m_out = &out;
}

ReportPrinter::ReportPrinter(int fd, Gone gone) : m_fd(fd), m_gone(std::move(gone)) {
#ifndef _WIN32
    if (m_fd >= 0) {
        struct sigaction action {};
        action.sa_handler = Interrupted;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(kInterruptSignal, &action, nullptr);
    }
#endif
    m_observer = hidsim::AddObserver([this](const hidsim::Event& event) {
        if (event.kind != hidsim::EventKind::ReportReceived || !event.report ||
            !event.report->delivered()) {
            return;
        }
        const std::string path = hidsim::State(event.device).value().properties.path;
        Print(hidsim::ReportLine(path, event.report->bytes) + '\n');
    });
}

ReportPrinter::~ReportPrinter() {
    hidsim::RemoveObserver(m_observer);
}

void ReportPrinter::Stop() {
    m_givenUp = true;
    std::unique_lock lock(m_writerMutex);
    // A second at most: a write that no signal ends (a disk's) is left to finish by itself.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (m_writing && std::chrono::steady_clock::now() < giveUp) {
#ifndef _WIN32
        pthread_kill(static_cast<pthread_t>(m_writer), kInterruptSignal);
#endif
        m_writerLeft.wait_for(lock, std::chrono::milliseconds(10));
    }
}

void ReportPrinter::Print(const std::string& line) {
    const std::lock_guard lock(m_printing);
    if (m_out != nullptr) {
        *m_out << line << std::flush;
        return;
    }
    if (m_stopped || m_givenUp) {
        ++m_unprinted;
        return;
    }
    {
        const std::lock_guard writer(m_writerMutex);
        m_writing = true;
#ifndef _WIN32
        m_writer = static_cast<unsigned long>(pthread_self());
#endif
    }
    const int error = WriteAll(m_fd, line.data(), line.size(), m_givenUp);
    {
        const std::lock_guard writer(m_writerMutex);
        m_writing = false;
    }
    m_writerLeft.notify_all();
    if (error == ECANCELED) {
        ++m_unprinted;
    } else if (error != 0) {
        ++m_unprinted;
        m_stopped = true;
        if (m_gone) {
            m_gone(std::strerror(error));
        }
    }
}
