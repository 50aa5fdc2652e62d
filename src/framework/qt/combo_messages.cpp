/*
 * Answers a combo box's CB_ messages by acting on its DropDownList widget. The index in wParam and
 * the text in lParam are decoded once, before the switch, and each case uses the ones its message
 * defines. Changes made here count as the program's own, so they raise no CBN_SELCHANGE.
 */
#include <cwctype>

#include "framework/qt/class_messages.h"
#include "framework/qt/control_widgets.h"

namespace {

// Recovers negative indices: a WPARAM with all bits set becomes -1.
int SignedParam(WPARAM value) {
    return static_cast<int>(static_cast<INT_PTR>(value));
}

// Compares whole strings: "com3" equals "COM3" but not "COM31".
bool EqualIgnoringCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The entries after `start`, wrapping round to it; from the top when `start` is not an entry.
LRESULT FindStringExact(const DropDownList& list, int start, const std::wstring& text) {
    const int count = list.count();
    if (start < 0 || start >= count) {
        // Makes the first step land on entry 0. With three entries, -1 becomes 2 and the search
        // visits 0, 1, 2, while a start of 1 visits 2, 0, 1. An empty list skips the loop and
        // gives CB_ERR.
        start = count - 1;
    }
    for (int step = 1; step <= count; ++step) {
        const int index = (start + step) % count;
        if (EqualIgnoringCase(list.itemText(index).toStdWString(), text)) {
            return index;
        }
    }
    return CB_ERR;
}

}  // namespace

bool AfxQtComboMessage(HWND combo, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* list = qobject_cast<DropDownList*>(combo->widget.data());
    if (list == nullptr) {
        return false;
    }
    // Held until the function returns: the currentIndexChanged handler checks InProgramChange and
    // stays silent meanwhile.
    const DropDownList::ProgramChange change(*list);
    const int index = SignedParam(wParam);
    const bool inRange = index >= 0 && index < list->count();
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    switch (message) {
        case CB_ADDSTRING: {
            // Qt selects the first entry of an empty list; the platform selects nothing.
            const int selected = list->currentIndex();
            list->addItem(QString::fromStdWString(text != nullptr ? text : L""));
            list->setCurrentIndex(selected);
            *result = list->count() - 1;
            return true;
        }
        case CB_GETCOUNT:
            *result = list->count();
            return true;
        case CB_GETCURSEL:
            *result = list->currentIndex();
            return true;
        case CB_SETCURSEL:
            // An index out of range, -1 included, clears the selection and answers CB_ERR.
            list->setCurrentIndex(inRange ? index : -1);
            *result = inRange ? index : CB_ERR;
            return true;
        case CB_GETLBTEXT: {
            auto* buffer = reinterpret_cast<wchar_t*>(lParam);
            if (!inRange || buffer == nullptr) {
                *result = CB_ERR;
                return true;
            }
            const std::wstring entry = list->itemText(index).toStdWString();
            // copy writes no terminator, so it is added next. The buffer's size is not known here:
            // the caller must provide the length from CB_GETLBTEXTLEN plus one.
            entry.copy(buffer, entry.size());
            buffer[entry.size()] = L'\0';
            *result = static_cast<LRESULT>(entry.size());
            return true;
        }
        case CB_GETLBTEXTLEN:
            *result = inRange ? static_cast<LRESULT>(list->itemText(index).toStdWString().size())
                              : CB_ERR;
            return true;
        case CB_RESETCONTENT:
            list->clear();
            *result = 0;
            return true;
        // Here the index is the entry to search after, so an out-of-range value is valid and means
        // from the top.
        case CB_FINDSTRINGEXACT:
            *result = FindStringExact(*list, index, text != nullptr ? text : L"");
            return true;
        case CB_GETDROPPEDSTATE:
            *result = list->IsDropped() ? TRUE : FALSE;
            return true;
        case CB_SHOWDROPDOWN:
            list->ShowDropDown(wParam != FALSE);
            *result = TRUE;
            return true;
        default:
            return false;
    }
}
