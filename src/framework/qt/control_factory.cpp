/*
 * Turns one dialog template item into a Qt widget with a window handle. AfxQtCreateControl creates
 * the widget for the item's class, places it, applies its style bits, registers a handle for it
 * and finally connects its signals. From then on the operator's actions reach the parent dialog as
 * notifications such as BN_CLICKED or CBN_SELCHANGE.
 */
#include "framework/qt/control_factory.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "framework/qt/control_widgets.h"
#include "framework/qt/static_icon.h"
#include "framework/qt/window_registry.h"

namespace {

QWidget* CreateButton(const DialogItemTemplate& item, const QString& text, QWidget* parent) {
    // The button type is a number in the low style bits, not a set of flags, so it is masked out
    // and compared whole.
    const DWORD type = item.style & BS_TYPEMASK;
    switch (type) {
        case BS_GROUPBOX:
            return new GroupFrame(text, parent);
        case BS_CHECKBOX:
            if ((item.style & BS_PUSHLIKE) != 0) {
                return new PushLikeCheckBox(text, parent);
            }
            return new ManualCheckBox(text, parent);
        case BS_AUTORADIOBUTTON:
            return new AutoRadioButton(text, parent);
        default: {
            // Enter is the dialog's business (see the dialog keyboard), never Qt's auto-default.
            auto* button = new QPushButton(text, parent);
            button->setAutoDefault(false);
            // Marks the button as default from the template alone; types without a case above also
            // end up here as push buttons.
            button->setDefault(type == BS_DEFPUSHBUTTON);
            return button;
        }
    }
}

QWidget* CreateStatic(const DialogItemTemplate& item, const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text always: a static shows what the program put there, never markup.
    label->setTextFormat(Qt::PlainText);
    // For SS_ICON the item's text names the icon, so it must not appear as a caption;
    // AfxQtCreateControl loads the icon later.
    if ((item.style & SS_TYPEMASK) != SS_ICON) {
        label->setText(text);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setWordWrap(true);
    }
    return label;
}

// A combo box or list box ignores the item's text. A new ControlClass value needs a case here,
// because the caller uses the returned widget without a null check.
QWidget* CreateWidget(const DialogItemTemplate& item, QWidget* parent) {
    const QString text = QString::fromStdWString(item.text);
    switch (item.kind) {
        case ControlClass::Button:
            return CreateButton(item, text, parent);
        case ControlClass::Edit: {
            auto* edit = new QLineEdit(text, parent);
            edit->setFrame((item.style & WS_BORDER) != 0);
            return edit;
        }
        case ControlClass::Static:
            return CreateStatic(item, text, parent);
        case ControlClass::ComboBox:
            return new DropDownList(parent);
        case ControlClass::ListBox: {
            auto* list = new QListWidget(parent);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            // Lets the view measure one row and reuse its height, which fits rows of a single text
            // line.
            list->setUniformItemSizes(true);
            list->setFrameShape((item.style & WS_BORDER) != 0 ? QFrame::StyledPanel
                                                              : QFrame::NoFrame);
            return list;
        }
    }
    return nullptr;
}

// Signals are tied to `context`, so destroying it disconnects them and the lambdas no longer run
// with their raw handle. Labels and group boxes match no branch and send nothing.
void Connect(HWND control, QWidget* widget, QObject* context) {
    if (auto* list = qobject_cast<DropDownList*>(widget)) {
        QObject::connect(list, &QComboBox::currentIndexChanged, context, [control, list] {
            if (!list->InProgramChange()) {
                AfxQtNotifyParent(control, CBN_SELCHANGE);
            }
        });
    } else if (auto* rows = qobject_cast<QListWidget*>(widget)) {
        // LBS_NOTIFY: the operator's choices only; the program's own LB_SETCURSEL says nothing,
        // as the platform's list box does (its messages block the widget's signals).
        if ((control->style & LBS_NOTIFY) != 0) {
            QObject::connect(rows, &QListWidget::currentRowChanged, context,
                             [control] { AfxQtNotifyParent(control, LBN_SELCHANGE); });
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // As the platform's edits do: for typing and for the program's own WM_SETTEXT alike.
        QObject::connect(edit, &QLineEdit::textChanged, context,
                         [control] { AfxQtNotifyParent(control, EN_CHANGE); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        // clicked is emitted for a click or BM_CLICK but not for setChecked, so the radio buttons
        // that AutoRadioButton unchecks in its group send no BN_CLICKED.
        QObject::connect(button, &QAbstractButton::clicked, context,
                         [control] { AfxQtNotifyParent(control, BN_CLICKED); });
    }
}

}  // namespace

HWND AfxQtCreateControl(const DialogItemTemplate& item, HWND dialog, const DialogBaseUnits& units) {
    QWidget* parent = AfxQtWidget(dialog);
    QWidget* widget = CreateWidget(item, parent);
    QRect geometry = AfxQtDialogRectToPixels(units, item.x, item.y, item.cx, item.cy);
    if (item.kind == ControlClass::ComboBox) {
        // The template's height includes the dropped-down list; closed, it is Qt's own height.
        geometry.setHeight(widget->sizeHint().height());
    }
    widget->setGeometry(geometry);
    if (item.kind == ControlClass::Static && (item.style & SS_TYPEMASK) == SS_ICON) {
        AfxQtShowStaticIcon(*static_cast<QLabel*>(widget), item.text);
    }
    // The dialog is still hidden at this point: a control made visible here appears together with
    // it, one hidden here stays hidden.
    widget->setVisible((item.style & WS_VISIBLE) != 0);
    widget->setEnabled((item.style & WS_DISABLED) == 0);
    // The dialog's widget sees the control's events before the control does.
    widget->installEventFilter(parent);

    auto window = std::make_unique<HWND__>();
    window->widget = widget;
    window->controlClass = item.kind;
    window->id = item.id;
    window->style = item.style;
    window->exStyle = item.exStyle;
    window->parent = dialog;
    // Ownership of the record moves to the registry; use the returned handle from here on.
    HWND control = AfxQtRegisterWindow(std::move(window));
    // Connected last, so that setting up the template's text and state raises no notifications
    // such as EN_CHANGE.
    Connect(control, widget, control->connections.get());
    return control;
}
