// The console's stop events for a console program that ends its work cleanly before it goes.
// The header is plain, so it links without <windows.h>.
#pragma once

#include <functional>

namespace platform {

enum class ConsoleEvent { CtrlC, CtrlBreak, Close, Logoff, Shutdown };

/// A console control handler for as long as the object lives; one at a time. `onEvent` runs on
/// the thread the system starts for each event. After a close, logoff or shutdown event the
/// system ends the process as soon as the handler returns (or once its own time-out, about five
/// seconds, has passed), so the handler returns only once the object is gone: the program's
/// clean-up then happens before the process ends.
class ConsoleStopHandler {
public:
    explicit ConsoleStopHandler(std::function<void(ConsoleEvent)> onEvent);
    ~ConsoleStopHandler();
    ConsoleStopHandler(const ConsoleStopHandler&) = delete;
    ConsoleStopHandler& operator=(const ConsoleStopHandler&) = delete;
};

}  // namespace platform
