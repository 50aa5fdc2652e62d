// Modal runs: a nested message loop per run, the platform's dialog keyboard (Tab, Enter, Esc,
// arrows, mnemonics) from IsDialogMessageW on whichever of our dialogs the message is for.
#include <windows.h>

#include <vector>

#include "framework/win32/bridge.h"
#include "framework/win32/windows_half.h"

namespace {

struct Run {
    HWND window;
    bool ended;
};

// Innermost last. A run ended while an inner one is still going finishes when control returns
// to it.
std::vector<Run*>& Runs() {
    static std::vector<Run*> runs;
    return runs;
}

}  // namespace

bool w32half::PumpOne(MSG& msg) {
    HWND root = msg.hwnd != nullptr ? ::GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    if (root != nullptr && IsDialog(root) && ::IsDialogMessageW(root, &msg)) {
        return true;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
    return true;
}

void w32::RunModalLoop(Wnd hwnd) {
    if (!::IsWindow(hwnd)) {
        return;
    }
    Run run{hwnd, false};
    Runs().push_back(&run);
    while (!run.ended && ::IsWindow(hwnd)) {
        MSG msg{};
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT ends every loop: leave it for the outer ones.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) {
            break;
        }
        w32half::PumpOne(msg);
    }
    std::erase(Runs(), &run);
}

void w32::EndModalLoop(Wnd hwnd) {
    auto& runs = Runs();
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
        if ((*it)->window == hwnd && !(*it)->ended) {
            (*it)->ended = true;
            // Wakes GetMessageW so that the loop sees it has ended.
            ::PostMessageW(hwnd, WM_NULL, 0, 0);
            return;
        }
    }
}
