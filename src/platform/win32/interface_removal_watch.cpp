// The removal watch's thread. Device-interface notifications come only as WM_DEVICECHANGE to a
// window registered with RegisterDeviceNotificationW, and a window receives its messages only on
// the thread that created it, in that thread's message loop: the watch's thread owns both, and
// waits on its messages and on the stop event at once, so that a stop cannot be lost to a full
// message queue.
#include "platform/win32/interface_removal_watch.h"

#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/win32/interface_notification.h"

struct platform::InterfaceRemovalWatch::State {
    explicit State(Sink s, HANDLE stopEvent) : sink(std::move(s)), stop(stopEvent) {}
    ~State() { ::CloseHandle(stop); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    Sink sink;
    HANDLE stop;
    std::thread thread;
};

namespace {

using State = platform::InterfaceRemovalWatch::State;

LRESULT CALLBACK WatchProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_DEVICECHANGE) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    if (wParam == DBT_DEVICEREMOVECOMPLETE) {
        auto* state = reinterpret_cast<State*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        const auto record = platform::ReadInterfaceRecord(lParam);
        if (state != nullptr && record && !record->name.empty()) {
            try {
                state->sink(record->name);
            } catch (...) {
                // Unwinding through the system's frames of the window procedure is undefined.
            }
        }
    }
    return TRUE;
}

bool RegisterWatchClass(HINSTANCE instance) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &WatchProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = platform::InterfaceRemovalWatch::kWindowClass;
    return ::RegisterClassW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Runs the thread's messages until the stop event is set. Sent messages (WM_DEVICECHANGE is
// sent) are delivered inside PeekMessageW.
void PumpUntilStopped(HANDLE stop) {
    for (;;) {
        const DWORD woken =
            ::MsgWaitForMultipleObjectsEx(1, &stop, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + 1) {
            return;  // The stop event, or a failed wait, which would otherwise repeat at once.
        }
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                return;
            }
            ::DispatchMessageW(&msg);
        }
    }
}

void Run(State& state, std::promise<bool> started) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    HWND window = nullptr;
    if (RegisterWatchClass(instance)) {
        window = ::CreateWindowExW(0, platform::InterfaceRemovalWatch::kWindowClass, L"", 0, 0, 0,
                                   0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    }
    HDEVNOTIFY registration = nullptr;
    if (window != nullptr) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
        registration = platform::RegisterForHidInterfaces(window);
    }
    if (registration == nullptr) {
        if (window != nullptr) {
            ::DestroyWindow(window);
        }
        started.set_value(false);
        return;
    }
    started.set_value(true);
    PumpUntilStopped(state.stop);
    ::UnregisterDeviceNotification(registration);
    ::DestroyWindow(window);
}

}  // namespace

std::unique_ptr<platform::InterfaceRemovalWatch> platform::InterfaceRemovalWatch::Start(Sink sink) {
    if (!sink) {
        return nullptr;
    }
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) {
        return nullptr;
    }
    auto state = std::make_unique<State>(std::move(sink), stop);
    // The promise belongs to the thread, so that it outlives its own set_value.
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    try {
        state->thread = std::thread(&Run, std::ref(*state), std::move(started));
    } catch (const std::system_error&) {
        return nullptr;
    }
    if (!ready.get()) {
        state->thread.join();
        return nullptr;
    }
    return std::unique_ptr<InterfaceRemovalWatch>(new InterfaceRemovalWatch(std::move(state)));
}

platform::InterfaceRemovalWatch::InterfaceRemovalWatch(std::unique_ptr<State> state)
    : m_state(std::move(state)) {}

platform::InterfaceRemovalWatch::~InterfaceRemovalWatch() {
    ::SetEvent(m_state->stop);
    m_state->thread.join();
}
