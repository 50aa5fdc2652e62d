/*
 * Default handling of the messages sent to a dialog itself. Closing goes in steps: SC_CLOSE sends
 * WM_CLOSE, which sends WM_COMMAND with IDCANCEL. Nothing here destroys the window; that is left
 * to whoever handles the command.
 */
#include <QIcon>
#include <QPixmap>

#include "framework/platform.h"
#include "framework/qt/class_messages.h"

namespace {

// One QIcon with both sizes, so that the window system picks the one that fits each use.
void ApplyWindowIcon(HWND dialog) {
    // Rebuilt from both slots each time, because setWindowIcon replaces the whole icon.
    QIcon icon;
    for (HICON each : {dialog->bigIcon, dialog->smallIcon}) {
        if (each != nullptr) {
            icon.addPixmap(QPixmap::fromImage(each->image));
        }
    }
    dialog->widget->setWindowIcon(icon);
}

// Any kind but ICON_BIG goes to the small slot. The slot must be filled before ApplyWindowIcon,
// which reads it.
LRESULT SetIcon(HWND dialog, WPARAM kind, HICON icon) {
    HICON& slot = kind == ICON_BIG ? dialog->bigIcon : dialog->smallIcon;
    HICON previous = slot;
    slot = icon;
    ApplyWindowIcon(dialog);
    return reinterpret_cast<LRESULT>(previous);
}

// Commands not listed are dropped, though the caller still reports them as handled.
void SystemCommand(HWND dialog, WPARAM command) {
    // The low four bits of a system command are the platform's own.
    switch (command & 0xFFF0) {
        case SC_CLOSE:
            SendMessage(dialog, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            dialog->widget->showMinimized();
            break;
        case SC_RESTORE:
            dialog->widget->showNormal();
            break;
        default:
            break;
    }
}

}  // namespace

bool AfxQtDialogMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_SETICON:
            *result = SetIcon(dialog, wParam, reinterpret_cast<HICON>(lParam));
            return true;
        case WM_SYSCOMMAND:
            SystemCommand(dialog, wParam);
            return true;
        case WM_CLOSE:
            SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
            return true;
        case WM_INITDIALOG:
        case WM_DEVICECHANGE:
            *result = TRUE;
            return true;
        default:
            return false;
    }
}
