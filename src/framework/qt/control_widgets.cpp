#include "framework/qt/control_widgets.h"

#include <QAbstractItemView>
#include <QPointer>
#include <QTimer>
#include <utility>

#include "framework/qt/window_registry.h"

namespace {

bool IsAutoRadio(HWND hwnd) {
    return !hwnd->isDialog && hwnd->controlClass == ControlClass::Button &&
           (hwnd->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
}

}  // namespace

PushLikeCheckBox::PushLikeCheckBox(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    setCheckable(true);
}

AutoRadioButton::AutoRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent) {
    setAutoExclusive(false);
}

void AutoRadioButton::nextCheckState() {
    HWND__* self = AfxQtLive(AfxQtHandle(this));
    HWND__* dialog = self != nullptr ? AfxQtLive(self->parent) : nullptr;
    if (dialog != nullptr) {
        const auto& children = dialog->children;
        std::size_t position = 0;
        while (position < children.size() && children[position] != self) {
            ++position;
        }
        std::size_t first = position;
        while (first > 0 && (children[first]->style & WS_GROUP) == 0) {
            --first;
        }
        std::size_t end = position + 1;
        while (end < children.size() && (children[end]->style & WS_GROUP) == 0) {
            ++end;
        }
        for (std::size_t i = first; i < end && i < children.size(); ++i) {
            if (children[i] != self && IsAutoRadio(children[i]) && children[i]->widget) {
                static_cast<QAbstractButton*>(children[i]->widget.data())->setChecked(false);
            }
        }
    }
    setChecked(true);
}

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
}

void DropDownList::ShowDropDown(bool show) {
    if (show) {
        showPopup();
    } else if (m_dropped) {
        m_closingOnRequest = true;
        hidePopup();
        m_closingOnRequest = false;
    }
}

void DropDownList::showPopup() {
    if (m_dropped) {
        return;
    }
    // The handler may refill the list; it reads the dropped state as still false.
    const QPointer<DropDownList> self(this);
    AfxQtNotifyParent(AfxQtHandle(this), CBN_DROPDOWN);
    if (self.isNull() || AfxQtHandle(this) == nullptr) {
        return;
    }
    QComboBox::showPopup();
    m_dropped = view()->isVisible();
}

void DropDownList::hidePopup() {
    const bool wasDropped = std::exchange(m_dropped, false);
    QComboBox::hidePopup();
    if (!wasDropped) {
        return;
    }
    if (m_closingOnRequest) {
        AfxQtNotifyParent(AfxQtHandle(this), CBN_CLOSEUP);
        return;
    }
    // Qt hides the popup first and applies the operator's pick afterwards, in the same event;
    // the notification waits until the pick is the current selection.
    QTimer::singleShot(0, this, [this] { AfxQtNotifyParent(AfxQtHandle(this), CBN_CLOSEUP); });
}
