/*
 * Carries out the selection messages of an edit control on its QLineEdit, converting between the
 * platform's start and end positions and Qt's start and signed length. Other messages return
 * false.
 */
#include <QLineEdit>
#include <algorithm>

#include "framework/qt/class_messages.h"

namespace {

// WPARAM is unsigned, so -1 arrives as its largest value; the signed cast brings -1 back.
int SignedParam(WPARAM value) {
    return static_cast<int>(static_cast<INT_PTR>(value));
}

// A negative start only removes the selection; a negative end means the end of the text. For
// "abcdef", 0 and -1 select everything, while 4 and 1 become setSelection(4, -3), selecting "bcd".
void SetSelection(QLineEdit& edit, int start, int end) {
    if (start < 0) {
        edit.deselect();
        return;
    }
    const int length = static_cast<int>(edit.text().size());
    if (end < 0 || end > length) {
        end = length;
    }
    start = std::min(start, length);
    // A start past the end selects backwards, leaving the caret at `end`, as the platform does.
    edit.setSelection(start, end - start);
}

}  // namespace

bool AfxQtEditMessage(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* widget = qobject_cast<QLineEdit*>(edit->widget.data());
    if (widget == nullptr) {
        return false;
    }
    switch (message) {
        case EM_SETSEL:
            SetSelection(*widget, SignedParam(wParam), static_cast<int>(lParam));
            *result = 0;
            return true;
        case EM_GETSEL: {
            // selectionStart() is -1 without a selection, so the caret then serves as both ends.
            const bool selected = widget->hasSelectedText();
            const int start = selected ? widget->selectionStart() : widget->cursorPosition();
            const int end = selected ? widget->selectionEnd() : widget->cursorPosition();
            if (auto* out = reinterpret_cast<DWORD*>(wParam)) {
                *out = static_cast<DWORD>(start);
            }
            if (auto* out = reinterpret_cast<DWORD*>(lParam)) {
                *out = static_cast<DWORD>(end);
            }
            *result = static_cast<LRESULT>((static_cast<DWORD>(end & 0xFFFF) << 16) |
                                           static_cast<DWORD>(start & 0xFFFF));
            return true;
        }
        default:
            return false;
    }
}
