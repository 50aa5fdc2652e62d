/*
 * Gives a window its default answer to a message. DefWindowProc returns 0 for a handle that is not
 * live, answers the text and icon-background messages itself, and passes the rest to ClassMessage,
 * which picks the handler for the dialog or the control's class. A message that no handler takes
 * also yields 0.
 */
#include <QPainter>
#include <algorithm>

#include "framework/platform.h"
#include "framework/qt/class_messages.h"
#include "framework/qt/window_registry.h"

namespace {

// `size` counts the terminator, so at most size - 1 characters are copied: with size 4, "Hello"
// becomes "Hel" and 3 is returned. Zero must be turned away first, since size - 1 would wrap to a
// huge count.
LRESULT GetText(HWND hwnd, WPARAM size, LPARAM lParam) {
    auto* buffer = reinterpret_cast<wchar_t*>(lParam);
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const std::wstring text = AfxQtWindowText(hwnd);
    const std::size_t count = std::min<std::size_t>(text.size(), size - 1);
    text.copy(buffer, count);
    buffer[count] = L'\0';
    return static_cast<LRESULT>(count);
}

// Fills the whole device that `dc` paints on, whatever the size of the window's own widget; only
// the colour comes from `hwnd`. Returns FALSE without an active painter.
LRESULT EraseIconBackground(HWND hwnd, HDC dc) {
    if (dc == nullptr || dc->painter == nullptr || !dc->painter->isActive()) {
        return FALSE;
    }
    const QPaintDevice* device = dc->painter->device();
    dc->painter->fillRect(QRect(0, 0, device->width(), device->height()),
                          hwnd->widget->palette().window());
    return TRUE;
}

// Dialogs are split off before `controlClass` is looked at. On false, the caller ignores
// `*result`.
bool ClassMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (hwnd->isDialog) {
        return AfxQtDialogMessage(hwnd, message, wParam, lParam, result);
    }
    switch (hwnd->controlClass) {
        case ControlClass::Button:
            return AfxQtButtonMessage(hwnd, message, wParam, lParam, result);
        case ControlClass::Edit:
            return AfxQtEditMessage(hwnd, message, wParam, lParam, result);
        case ControlClass::ComboBox:
            return AfxQtComboMessage(hwnd, message, wParam, lParam, result);
        case ControlClass::ListBox:
            return AfxQtListMessage(hwnd, message, wParam, lParam, result);
        case ControlClass::Static:
            return false;
    }
    return false;
}

}  // namespace

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (AfxQtLive(hwnd) == nullptr) {
        return 0;
    }
    switch (message) {
        case WM_SETTEXT: {
            // Null text clears the window's text.
            const auto* text = reinterpret_cast<const wchar_t*>(lParam);
            // Only a drop-down list refuses: it shows nothing but its entries.
            return AfxQtSetWindowText(hwnd, text != nullptr ? text : L"") ? TRUE : CB_ERR;
        }
        case WM_GETTEXT:
            return GetText(hwnd, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(AfxQtWindowText(hwnd).size());
        case WM_ICONERASEBKGND:
            return EraseIconBackground(hwnd, reinterpret_cast<HDC>(wParam));
        default:
            break;
    }
    LRESULT result = 0;
    return ClassMessage(hwnd, message, wParam, lParam, &result) ? result : 0;
}
