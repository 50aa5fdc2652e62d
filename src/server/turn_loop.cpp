#include "server/turn_loop.h"

#include <algorithm>
#include <asio/post.hpp>

namespace scpi {

namespace {

// IEEE 488.2 white space: a line of nothing else carries no command.
bool IsBlank(std::string_view line) {
    return std::all_of(line.begin(), line.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
}

}  // namespace

TurnLoop::TurnLoop(asio::io_context& io, LineHandler& session, Hooks hooks)
    : m_io(io), m_session(session), m_hooks(std::move(hooks)) {}

TurnLoop::~TurnLoop() {
    *m_alive = false;
}

void TurnLoop::FeedMessage(std::string_view line) {
    m_lines.Append({}, true);
    m_lines.Append(line, true);
}

std::size_t TurnLoop::Run() {
    std::size_t ran = 0;
    const End end = Turn(ran);
    if (m_hooks.turned) {
        m_hooks.turned();
    }
    if (m_hooks.deliver && m_hooks.deliver()) {
        return ran;
    }
    switch (end) {
        case End::Budget:
            // The next turn comes after every other connection's handlers have had theirs.
            PostTurn();
            break;
        case End::Drained:
            if (m_hooks.drained) {
                m_hooks.drained();
            }
            break;
        case End::Waiting:    // the session's resume function goes on
        case End::HighWater:  // whoever takes the output goes on
            break;
    }
    return ran;
}

TurnLoop::End TurnLoop::Turn(std::size_t& ran) {
    std::size_t budget = kCommandsPerTurn;
    while (budget > 0 && m_output.size() < kOutputHighWater && !m_session.Waiting()) {
        if (!m_session.LineUnfinished()) {
            const auto event = m_lines.Next();
            if (!event) {
                return End::Drained;
            }
            if (event->kind == LineAssembler::Event::Overrun) {
                // Queued where the parser meets it: after the lines before it have run.
                m_session.ReportDiscardedLine(m_lines.Limit());
                --budget;
                continue;
            }
            // Idle time counts from the last complete command: blank lines and bytes of an
            // unfinished line do not keep a connection.
            if (m_hooks.command && !IsBlank(event->line)) {
                m_hooks.command();
            }
            m_session.TakeLine(event->line);
        }
        const std::size_t commands = m_session.RunCommands(budget, m_output);
        ran += commands;
        budget -= std::min(budget, std::max<std::size_t>(commands, 1));
        NoteHeld();
    }
    NoteHeld();
    if (m_session.Waiting()) {
        return End::Waiting;
    }
    return budget == 0 ? End::Budget : End::HighWater;
}

void TurnLoop::PostTurn() {
    if (m_posted || !m_hooks.turn) {
        return;
    }
    m_posted = true;
    asio::post(m_io, [this, alive = m_alive] {
        if (!*alive) {
            return;
        }
        m_posted = false;
        m_hooks.turn();
    });
}

void TurnLoop::NoteHeld() {
    m_peak = std::max(m_peak, Held());
}

}  // namespace scpi
