// What stops a timed run from outside: SIGINT (Ctrl+C), SIGTERM (timeout, kill, a cancelled CI
// job, systemd) and SIGHUP (the terminal or ssh session gone); on Windows the console's Ctrl+C
// and Ctrl+Break, its closing, logoff and shutdown. All of them stop the run alike.
#pragma once

#include <functional>
#include <memory>
#include <string>

enum class StopCause {
    Interrupt,  ///< SIGINT; Ctrl+C or Ctrl+Break on a Windows console
    Terminate,  ///< SIGTERM
    Hangup,     ///< SIGHUP
    ConsoleClosed,
    Logoff,
    Shutdown,
};

/// 128 + the signal's number, as a shell reports a command a signal ended: 130 for Ctrl+C, 143
/// for SIGTERM, 129 for SIGHUP. Windows has no signals: its console's closing counts as a
/// hang-up, logoff and shutdown as SIGTERM.
int ExitStatusOf(StopCause cause);

/// "Ctrl+C", "SIGTERM", "SIGHUP", "the console's closing", "logoff", "shutdown".
std::string CauseText(StopCause cause);

/// Catches the stops for as long as it lives, in place of their default actions. The first one
/// calls `first`, every later one `again`, each on a thread of its own (never in a signal
/// handler, so they may take locks and print). On Windows the system ends the process once a
/// close, logoff or shutdown event has been handled; its handler waits, as long as the system
/// allows, for the object to go, so that the run can write its at-end level and summary first.
class StopSignals {
public:
    using Handler = std::function<void(StopCause)>;
    StopSignals(Handler first, Handler again);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};
