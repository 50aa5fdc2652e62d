/*
 * Reads and writes a window's text through whichever Qt property holds it: a dialog's title, a
 * group box's title, the text of a button, edit or label, or an icon static's icon name. Both
 * functions try the kinds in turn and use the handle and its widget without a null check, so
 * callers pass a live window.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "framework/qt/class_messages.h"
#include "framework/qt/static_icon.h"

namespace {

// The type is a number within the masked bits, not a flag: SS_ICON is 3, which shares bits with
// SS_CENTER (1) and SS_RIGHT (2), so the masked value is compared whole.
bool IsIconStatic(HWND hwnd) {
    return hwnd->controlClass == ControlClass::Static && (hwnd->style & SS_TYPEMASK) == SS_ICON;
}

}  // namespace

std::wstring AfxQtWindowText(HWND hwnd) {
    QWidget* widget = hwnd->widget;
    if (hwnd->isDialog) {
        return widget->windowTitle().toStdWString();
    }
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        return group->title().toStdWString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text().toStdWString();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        return edit->text().toStdWString();
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        return combo->currentText().toStdWString();
    }
    // Comes before the label case: an icon static is a QLabel too, and would otherwise return the
    // label's text.
    if (IsIconStatic(hwnd)) {
        return AfxQtStaticIconName(*static_cast<QLabel*>(widget));
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text().toStdWString();
    }
    return {};
}

bool AfxQtSetWindowText(HWND hwnd, const std::wstring& text) {
    QWidget* widget = hwnd->widget;
    const QString value = QString::fromStdWString(text);
    if (hwnd->isDialog) {
        widget->setWindowTitle(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (IsIconStatic(hwnd)) {
        AfxQtShowStaticIcon(*static_cast<QLabel*>(widget), text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else {
        // A drop-down list shows only its entries.
        return false;
    }
    return true;
}
