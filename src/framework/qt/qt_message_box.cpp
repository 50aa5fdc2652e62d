#include <QMessageBox>
#include <QPointer>

#include "framework/platform.h"
#include "framework/qt/window_registry.h"

namespace {

inline constexpr UINT kIconMask = 0x00F0;
inline constexpr UINT kIconError = 0x0010;
inline constexpr UINT kIconInformation = 0x0040;
inline constexpr UINT kButtonsMask = 0x000F;

QMessageBox::Icon IconOf(UINT type) {
    switch (type & kIconMask) {
        case kIconError:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case kIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int PlatformMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                       UINT type) {
    // On the heap and watched: destroying the owner while the box runs takes the box along.
    const QPointer<QMessageBox> box = new QMessageBox(AfxQtWidget(owner));
    // A child window starts out disabled under a disabled owner; the box must take input.
    box->setEnabled(true);
    box->setWindowTitle(QString::fromStdWString(caption));
    box->setIcon(IconOf(type));
    // Texts carry device paths and other data that must never be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdWString(text));
    const bool yesNo = (type & kButtonsMask) == MB_YESNO;
    box->setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (yesNo) {
        // As the platform's Yes/No box: Esc and the close box answer nothing, No is safe.
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    }
    const int chosen = box->exec();
    delete box.data();
    if (yesNo) {
        // A box destroyed with its owner answered nothing: No, which changes nothing.
        return chosen == QMessageBox::Yes ? IDYES : IDNO;
    }
    // OK is the only button, and Esc or the close box answer it too.
    return IDOK;
}
