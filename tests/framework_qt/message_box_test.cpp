// A real message box: caption, icon from the type, one OK button, plain text, owner.
#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include "dialog_fixture.h"

namespace {

// Opens a real message box over a dialog and inspects it from inside, because the call blocks
// until the box is answered. A polling timer, run by the box's own event loop, copies what the box
// shows and clicks OK; the checks then run on the copy. Each case gives the type bits, the icon
// they must produce and whether the owner is disabled beforehand.
struct BoxCase {
    UINT type;
    QMessageBox::Icon icon;
    bool ownerDisabled;
};

class MessageBoxTest : public DialogTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, ShowsAModalBoxOfPlainTextWithOneOkButton) {
    const BoxCase c = GetParam();
    Open(Template({}));
    ShowActive();
    EnableWindow(dialog, c.ownerDisabled ? FALSE : TRUE);
    // Markup that must show as written: a path is data.
    const std::wstring text = L"Failed to connect to <b>/dev/hidraw0</b> & more.";

    // The defaults differ from every expected value, so a box that was never inspected fails the
    // checks.
    struct Seen {
        QString title;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        QString text;
        qsizetype buttons = 0;
        bool ok = false;
        bool enabled = false;
        QWidget* parent = nullptr;
    } seen;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Early ticks can come before the box is on screen; they leave the timer running for
        // another try.
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        // Stopped before the click, so that no later tick records or clicks again. An inactive
        // timer afterwards also proves that the box was seen.
        poll.stop();
        seen = {box->windowTitle(),    box->icon(),
                box->textFormat(),     box->text(),
                box->buttons().size(), box->standardButtons() == QMessageBox::Ok,
                box->isEnabled(),      box->parentWidget()};
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    poll.start();

    EXPECT_EQ(PlatformMessageBox(dialog, text, L"Dravix", c.type), IDOK);
    EXPECT_FALSE(poll.isActive());
    EXPECT_EQ(seen.title, QStringLiteral("Dravix"));
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.text, QString::fromStdWString(text));
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.ok);
    EXPECT_TRUE(seen.enabled);
    EXPECT_EQ(seen.parent, AfxQtWidget(dialog));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The last case disables the owner first; the box is that owner's child in Qt, yet must stay
// enabled to take the click.
INSTANTIATE_TEST_SUITE_P(Types, MessageBoxTest,
                         ::testing::Values(BoxCase{MB_OK | MB_ICONWARNING, QMessageBox::Warning,
                                                   false},
                                           BoxCase{0x10, QMessageBox::Critical, false},
                                           BoxCase{0x20, QMessageBox::Question, false},
                                           BoxCase{0x40, QMessageBox::Information, true}));

}  // namespace
