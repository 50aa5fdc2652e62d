// What the Win32 realisation offers tests and tools beyond the platform API: activation,
// input and queries of its windows. Plain types only, so that both halves of the
// realisation and the tests may include it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/win32/bridge.h"

/// Makes `hwnd` the foreground window and pumps messages until it is the active one. False when
/// it does not become active within a few seconds.
bool AfxWin32ActivateAndWait(HWND__* hwnd);

/// A control's rectangle in its dialog's client area, in pixels.
w32::Rect AfxWin32ChildRect(HWND__* control);

/// The window's frame in screen coordinates, as GetWindowRect gives it.
w32::Rect AfxWin32WindowRect(HWND__* hwnd);

/// The work area (the screen without the taskbar) of the monitor the window is on.
w32::Rect AfxWin32WorkArea(HWND__* hwnd);

/// Moves the window's frame to `left`, `top` of the screen, keeping its size, its place in the
/// z-order and the activation.
void AfxWin32MoveWindow(HWND__* hwnd, int left, int top);

/// Dialog units of `dialog` (its template font) in pixels, as MapDialogRect gives them.
w32::Rect AfxWin32DialogUnitsToPixels(HWND__* dialog, w32::Rect units);

/// The window's class name ("Button", "#32770", ...).
std::wstring AfxWin32ClassName(HWND__* hwnd);

/// Posts a key press (WM_KEYDOWN, then WM_KEYUP) of virtual key `key` to `target`, as the
/// keyboard would: it passes through the dialog keyboard of the loop that takes it.
void AfxWin32PostKey(HWND__* target, unsigned key);

/// Posts a typed character (WM_CHAR) to `target`.
void AfxWin32PostChar(HWND__* target, wchar_t c);

/// Runs the thread's messages, with the dialog keyboard, for about `milliseconds`.
void AfxWin32Pump(unsigned milliseconds);

/// Runs `work` once, after `milliseconds`, from whichever message loop is running then (a
/// modal run, a message box's own loop).
void AfxWin32AfterDelay(unsigned milliseconds, std::function<void()> work);

/// A visible top-level window of this thread with that caption; null when there is none.
HWND__* AfxWin32FindTopLevel(const std::wstring& caption);

/// What a message box window shows.
struct AfxWin32MessageBoxView {
    std::vector<std::wstring> texts;  ///< the texts of its static controls
    bool warningIcon;                 ///< it shows the system's warning icon
    int icons;                        ///< icon statics that show an icon
    std::vector<int> buttons;         ///< the ids of its push buttons
};
AfxWin32MessageBoxView AfxWin32ViewMessageBox(HWND__* box);

/// Clicks the push button `id` of a dialog or message box, as the operator would.
void AfxWin32ClickButton(HWND__* dialog, int id);
