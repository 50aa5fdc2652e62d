// The demo's report stream: one line per report a virtual attenuator received, so that scripts
// can follow what the panel sends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

/// While it lives, every report delivered to a device of the bench is written as
/// "<path> <bytes in hex>" (hidsim::ReportLine), one line each and out at once. Writes the
/// device did not take (a write fault, an unplugged device, a wrong length) are not printed: a
/// line says what a device received, and the bench window's log shows the failed ones.
class ReportPrinter {
public:
    /// The descriptor of standard output.
    static constexpr int kStandardOutput = 1;

    /// Says why a descriptor stopped taking lines ("Broken pipe" when its reader is gone).
    using Gone = std::function<void(const std::string& reason)>;

    /// Each line to `out`, flushed at once.
    explicit ReportPrinter(std::ostream& out);

    /// Each line to the descriptor `fd` with the system's own write, until every byte of it is
    /// out: a signal that interrupts the write, a write that takes part of the line and a
    /// descriptor that is not blocking lose nothing, so that a line is out before the write
    /// that caused it returns. A reader that has gone raises no SIGPIPE: `gone` runs once with
    /// the reason instead, and nothing more is written.
    ReportPrinter(int fd, Gone gone);

    ~ReportPrinter();
    ReportPrinter(const ReportPrinter&) = delete;
    ReportPrinter& operator=(const ReportPrinter&) = delete;

    /// Gives up on the descriptor, for a program that is stopping while its reader takes
    /// nothing: the line being written (its writer, which the blocked write held, returns within
    /// a second; on POSIX it is interrupted) and every later one are not printed but counted.
    /// Call it once whoever the writes answer can hear no more: the write that was held returns
    /// as done. Lines to a stream are not affected.
    void Stop();

    /// Reports delivered while the printer lived whose line did not get out whole: given up by
    /// Stop, or after the reader had gone.
    std::size_t Unprinted() const { return m_unprinted; }

private:
    void Print(const std::string& line);

    std::mutex m_printing;  // one line at a time, whole, from any writer thread
    std::ostream* m_out = nullptr;
    int m_fd = -1;
    Gone m_gone;
    bool m_stopped = false;
    std::atomic<bool> m_givenUp{false};
    std::atomic<std::size_t> m_unprinted{0};
    // The thread inside the descriptor's write, for Stop to interrupt.
    std::mutex m_writerMutex;
    std::condition_variable m_writerLeft;
    bool m_writing = false;
    unsigned long m_writer = 0;
    int m_observer = 0;
};
