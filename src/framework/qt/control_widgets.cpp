#include "framework/qt/control_widgets.h"

#include <qdrawutil.h>
#include <QAbstractItemView>
#include <QPaintEvent>
#include <QPainter>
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

void GroupFrame::paintEvent(QPaintEvent* event) {
    const QFontMetrics metrics = fontMetrics();
    // An etched line, as the platform draws it; Qt styles' group box frames reserve room for
    // a title above themselves.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, 0, 0);
    // Most repaints are of a control inside the frame (a button released, a field edited):
    // they touch neither the etched line, two pixels wide, nor the title's band, and drawing
    // either would cost them more than all the rest of their paint.
    constexpr int etch = 2;
    const QRegion& region = event->region();
    const bool onFrame =
        region.intersects(QRect(frame.left(), frame.top(), frame.width(), etch)) ||
        region.intersects(QRect(frame.left(), frame.bottom() - etch + 1, frame.width(), etch)) ||
        region.intersects(QRect(frame.left(), frame.top(), etch, frame.height())) ||
        region.intersects(QRect(frame.right() - etch + 1, frame.top(), etch, frame.height()));
    const int lines =
        title().isEmpty() ? 0 : 1 + static_cast<int>(title().count(QLatin1Char('\n')));
    const bool onTitle =
        lines > 0 && region.intersects(QRect(0, 0, width(), lines * metrics.height()));
    if (!onFrame && !onTitle) {
        return;
    }
    QPainter painter(this);
    if (onFrame) {
        qDrawShadeRect(&painter, frame, palette(), true);
    }
    if (!onTitle) {
        return;
    }
    const int inset = metrics.averageCharWidth();
    const int gap = metrics.averageCharWidth() / 2;
    const QRect text = metrics.boundingRect(QRect(inset, 0, width() - 2 * inset, metrics.height()),
                                            Qt::AlignLeft | Qt::TextShowMnemonic, title());
    painter.fillRect(text.adjusted(-gap, 0, gap, 0), palette().window());
    style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::TextShowMnemonic, palette(),
                          isEnabled(), title(), QPalette::WindowText);
}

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
