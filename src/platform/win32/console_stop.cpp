#include "platform/win32/console_stop.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// The handler's state outlives every handler object: an event's thread may still be in the
// handler when the object goes.
struct HandlerState {
    std::mutex mutex;
    std::condition_variable finished;
    std::function<void(ConsoleEvent)> onEvent;
    bool active = false;
};

HandlerState& State() {
    static HandlerState state;
    return state;
}

BOOL WINAPI OnConsoleEvent(DWORD type) {
    ConsoleEvent event = ConsoleEvent::CtrlC;
    switch (type) {
        case CTRL_C_EVENT:
            break;
        case CTRL_BREAK_EVENT:
            event = ConsoleEvent::CtrlBreak;
            break;
        case CTRL_CLOSE_EVENT:
            event = ConsoleEvent::Close;
            break;
        case CTRL_LOGOFF_EVENT:
            event = ConsoleEvent::Logoff;
            break;
        case CTRL_SHUTDOWN_EVENT:
            event = ConsoleEvent::Shutdown;
            break;
        default:
            return FALSE;
    }
    HandlerState& state = State();
    std::function<void(ConsoleEvent)> onEvent;
    {
        const std::lock_guard lock(state.mutex);
        if (!state.active) {
            return FALSE;
        }
        onEvent = state.onEvent;
    }
    onEvent(event);
    if (event == ConsoleEvent::Close || event == ConsoleEvent::Logoff ||
        event == ConsoleEvent::Shutdown) {
        // Returning lets the system end the process at once; it ends it anyway after its own
        // time-out, so the wait is bounded by the system and, to be safe, by ours.
        std::unique_lock lock(state.mutex);
        state.finished.wait_for(lock, std::chrono::seconds(30), [&state] { return !state.active; });
    }
    return TRUE;
}

}  // namespace

ConsoleStopHandler::ConsoleStopHandler(std::function<void(ConsoleEvent)> onEvent) {
    HandlerState& state = State();
    {
        const std::lock_guard lock(state.mutex);
        state.onEvent = std::move(onEvent);
        state.active = true;
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

ConsoleStopHandler::~ConsoleStopHandler() {
    HandlerState& state = State();
    {
        const std::lock_guard lock(state.mutex);
        state.active = false;
    }
    state.finished.notify_all();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

}  // namespace platform
