/*
 * Answers list box messages for a window by acting on its QListWidget. The answer goes into
 * `result`, while the return value only says whether the message was handled: false means the
 * widget is no list or the message is not covered, and leaves `*result` untouched. A row that does
 * not exist is still a handled message and answers LB_ERR.
 */
#include <QListWidget>
#include <QSignalBlocker>

#include "framework/qt/class_messages.h"

namespace {

// WPARAM is unsigned, so a row of -1 arrives as the all-ones value; going through INT_PTR turns it
// back into -1.
int SignedParam(WPARAM value) {
    return static_cast<int>(static_cast<INT_PTR>(value));
}

QString RowText(LPARAM lParam) {
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    return QString::fromStdWString(text != nullptr ? text : L"");
}

}  // namespace

bool AfxQtListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* list = qobject_cast<QListWidget*>(hwnd->widget.data());
    if (list == nullptr) {
        return false;
    }
    // The platform's list box tells its dialog of the operator's choices only.
    const QSignalBlocker quiet(list);
    const int index = SignedParam(wParam);
    const bool inRange = index >= 0 && index < list->count();
    switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            // With three rows, LB_ADDSTRING gives 3 whatever wParam holds, and LB_INSERTSTRING
            // gives 3 for -1 or 3, while 5 is refused.
            const int at = message == LB_ADDSTRING || index == -1 ? list->count() : index;
            if (at < 0 || at > list->count()) {
                *result = LB_ERR;
                return true;
            }
            // Qt may make a first row current; the platform selects nothing.
            const int selected = list->currentRow();
            list->insertItem(at, RowText(lParam));
            // A row inserted at or above the current one pushes it down: with row 2 current,
            // inserting at 1 makes it 3. With none current, -1 is set again.
            list->setCurrentRow(selected >= at && selected >= 0 ? selected + 1 : selected);
            *result = at;
            return true;
        }
        case LB_DELETESTRING:
            if (!inRange) {
                *result = LB_ERR;
                return true;
            }
            // takeItem hands ownership to the caller, so the item must be deleted here.
            delete list->takeItem(index);
            *result = list->count();
            return true;
        case LB_RESETCONTENT:
            list->clear();
            *result = 0;
            return true;
        case LB_GETCOUNT:
            *result = list->count();
            return true;
        case LB_GETCURSEL:
            *result = list->currentItem() != nullptr && list->currentItem()->isSelected()
                          ? list->currentRow()
                          : LB_ERR;
            return true;
        case LB_SETCURSEL:
            if (inRange) {
                list->setCurrentRow(index);
                list->scrollToItem(list->item(index));
            } else if (index == -1) {
                // -1 clears the selection, and still answers LB_ERR; a row that is not there
                // changes nothing.
                list->setCurrentRow(-1);
                list->clearSelection();
            }
            *result = inRange ? index : LB_ERR;
            return true;
        case LB_GETTEXT: {
            auto* buffer = reinterpret_cast<wchar_t*>(lParam);
            if (!inRange || buffer == nullptr) {
                *result = LB_ERR;
                return true;
            }
            // The length is counted in wchar_t after conversion, as LB_GETTEXTLEN does; QString's
            // own size can differ. The caller's buffer needs room for that length plus the
            // terminator.
            const std::wstring row = list->item(index)->text().toStdWString();
            row.copy(buffer, row.size());
            buffer[row.size()] = L'\0';
            *result = static_cast<LRESULT>(row.size());
            return true;
        }
        case LB_GETTEXTLEN:
            *result = inRange
                          ? static_cast<LRESULT>(list->item(index)->text().toStdWString().size())
                          : LB_ERR;
            return true;
        default:
            return false;
    }
}
