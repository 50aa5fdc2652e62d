// One client's commands in turns, as every door that carries SCPI program messages takes them:
// the raw socket's connections and VXI-11's links alike. Bytes go through one line assembler
// (LF, CR LF, VXI-11's END), and a turn runs at most kCommandsPerTurn commands (a blank line or
// a discarded one counts as one), fewer when the output reaches its high-water mark or a command
// waits for its write, so that no client's backlog holds up another's and each client's messages
// run in the order they came. What a door does between turns is its own: the socket sends and
// reads, a VXI-11 link keeps its answers for device_read and waits for the next device_write.
#pragma once

#include <asio/io_context.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "instrument/instrument.h"
#include "scpi/line_assembler.h"

namespace scpi {

/// Output a connection collects before it stops taking lines: with the longest line's input this
/// bounds what one client can make the server hold.
inline constexpr std::size_t kOutputHighWater = 64 * 1024;

/// Commands one connection runs in its turn before the next connection's turn.
inline constexpr std::size_t kCommandsPerTurn = 16;

class TurnLoop {
public:
    /// What the door does around the turns; every hook may be empty.
    struct Hooks {
        /// Runs the next turn: the door's own entry, which checks that it is still open and calls
        /// Run. Posted to the loop after a turn that used up its budget.
        std::function<void()> turn;
        /// A line with a command in it was taken: the client is not idle.
        std::function<void()> command;
        /// After a turn: true when the door took the output to deliver and runs the next turn
        /// itself once it is delivered (the socket's send).
        std::function<bool()> deliver;
        /// Every complete line has run: the door waits for more input (the socket reads).
        std::function<void()> drained;
        /// After every turn, once its output is where the door keeps it.
        std::function<void()> turned;
    };

    TurnLoop(asio::io_context& io, LineHandler& session, Hooks hooks);
    ~TurnLoop();
    TurnLoop(const TurnLoop&) = delete;
    TurnLoop& operator=(const TurnLoop&) = delete;

    /// Received bytes; `end`: they end a message (VXI-11's END).
    void Feed(std::string_view bytes, bool end = false) { m_lines.Append(bytes, end); }

    /// A message that is not bytes (a VXI-11 device_trigger's *TRG): it ends the message being
    /// received, since what came before it runs before it, and is queued after it.
    void FeedMessage(std::string_view line);

    /// One turn, then what comes next: delivering, a later turn, or waiting for input, for a
    /// write's completion (the session's resume function) or for the output to be taken (the
    /// door runs a turn again when it is). Returns the commands it ran.
    std::size_t Run();

    /// Posts a turn to the loop, unless one is posted already.
    void PostTurn();

    /// Input is waiting to run: a complete line, or the session's line still running.
    bool Due() const { return m_lines.Ready() || m_session.LineUnfinished(); }

    /// Drops the input held (device clear); the output is the door's to clear.
    void ClearInput() { m_lines.Clear(); }

    std::string& Output() { return m_output; }
    const std::string& Output() const { return m_output; }
    /// Bytes held: unfinished input and output not yet taken.
    std::size_t Held() const { return m_lines.Held() + m_output.size(); }
    std::size_t InputHeld() const { return m_lines.Held(); }
    /// The most Held() has been after any command line.
    std::size_t PeakHeld() const { return m_peak; }

private:
    enum class End { Drained, Waiting, Budget, HighWater };

    End Turn(std::size_t& ran);
    void NoteHeld();

    asio::io_context& m_io;
    LineHandler& m_session;
    Hooks m_hooks;
    LineAssembler m_lines;
    std::string m_output;
    std::size_t m_peak = 0;
    bool m_posted = false;
    /// Goes with the loop: a turn posted before finds it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace scpi
