// The removals of the system's HID device interfaces, for programs without a message loop of
// their own (the SCPI server runs an I/O completion loop). Plain types only, so that it can be
// included next to <windows.h> or without it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

/// Watches the system's HID device-interface removals on a thread of its own: a message-only
/// window of that thread, registered for the HID interface class, and the thread's message loop.
class InterfaceRemovalWatch {
public:
    using Sink = std::function<void(const std::wstring& interfaceName)>;

    /// The window class of the watch's message-only window.
    static constexpr const wchar_t* kWindowClass = L"DravixInterfaceRemovalWatch";

    /// Starts the thread, its message-only window and its registration for the HID interface
    /// class, and returns once they are in place; null when any of it fails. `sink` runs on the
    /// watch's thread for each DBT_DEVICEREMOVECOMPLETE of a device interface with a name
    /// (never for arrivals or other kinds of record). The sink must not throw (an exception is
    /// dropped: it cannot cross the system's window procedure) and must not destroy the watch.
    static std::unique_ptr<InterfaceRemovalWatch> Start(Sink sink);

    /// Unregisters, destroys the window, ends and joins the thread: no sink call runs after it
    /// returns.
    ~InterfaceRemovalWatch();

    InterfaceRemovalWatch(const InterfaceRemovalWatch&) = delete;
    InterfaceRemovalWatch& operator=(const InterfaceRemovalWatch&) = delete;

    struct State;

private:
    explicit InterfaceRemovalWatch(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

}  // namespace platform
