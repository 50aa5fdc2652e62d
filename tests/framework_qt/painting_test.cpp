// Painting: WM_PAINT from Qt paint events and from the program, icons drawn at a position,
// the icon background erased, icons picked from multi-image files.
#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>
#include <cctype>
#include <string>

#include "dialog_fixture.h"

namespace {

// Checks painted pixels: icons drawn during WM_PAINT, partial repaints compared with a full one,
// and the image picked from a multi-size icon file. The WM_PAINT tests install a handler with
// PaintIconAt() and then trigger it, either by sending the message, which paints into the image
// AfxQtLastPaint() returns, or by a Qt paint event, which paints on the widget. The picking tests
// build .ico bytes in memory for LoadIconResource(). The test icon used here is blue at its top
// left pixel and red at the inner pixels looked at.
HICON TestIcon(int size) {
    return LoadIconResource(TestIconModule().icons.at(kTestIcon), size, size);
}

// Paints the test icon at (x, y), as a window's OnPaint does when it is minimized.
void PaintIconAt(RecordingWindow& window, HWND hwnd, int x, int y, bool erase) {
    // Everything is captured by value, because the handler runs after this function has returned.
    window.react = [hwnd, x, y, erase](UINT message, WPARAM, LPARAM) {
        if (message != WM_PAINT) {
            return;
        }
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(hwnd, &paint);
        // A failed ASSERT leaves only this handler, not the test that installed it.
        ASSERT_NE(dc, nullptr);
        // A window already being painted gives no second device context until EndPaint().
        EXPECT_EQ(BeginPaint(hwnd, &paint), nullptr);
        EXPECT_TRUE(DrawIcon(dc, 0, 0, TestIcon(32)));
        if (erase) {
            // The order matters: the erase must remove the icon at the origin, and the one drawn
            // after it must survive.
            SendMessage(hwnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        }
        EXPECT_TRUE(DrawIcon(dc, x, y, TestIcon(32)));
        EXPECT_TRUE(EndPaint(hwnd, &paint));
    };
}

TEST_F(DialogTest, PaintOutsideAPaintEventGoesToAnImageOfTheClientArea) {
    Open(Template({}));
    PaintIconAt(*window, dialog, 20, 10, true);
    // The dialog has not been shown, so no Qt paint event is under way and the painting needs an
    // image to go to.
    SendMessage(dialog, WM_PAINT, 0, 0);
    const QImage painted = AfxQtLastPaint(dialog);
    QWidget* widget = AfxQtWidget(dialog);
    ASSERT_EQ(painted.size(), widget->size());
    const QColor background = widget->palette().window().color();
    // A 32-pixel icon at (20, 10) covers x 20 to 51 and y 10 to 41, so (51, 41) is its last pixel,
    // and (52, 42) and (19, 9) lie just outside.
    EXPECT_EQ(painted.pixelColor(20, 10), QColor(Qt::blue));
    EXPECT_EQ(painted.pixelColor(21, 11), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(51, 41), QColor(Qt::red));
    EXPECT_EQ(painted.pixelColor(52, 42), background);
    EXPECT_EQ(painted.pixelColor(19, 9), background);
    // The icon drawn before the erase is gone.
    EXPECT_EQ(painted.pixelColor(1, 1), background);
}

TEST_F(DialogTest, PaintEventPaintsOnTheWidget) {
    Open(Template({}));
    PaintIconAt(*window, dialog, 30, 12, false);
    ShowActive();
    const QImage shot = AfxQtWidget(dialog)->grab().toImage();
    EXPECT_EQ(shot.pixelColor(30, 12), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(40, 20), QColor(Qt::red));
    EXPECT_FALSE(Received(WM_PAINT).empty());
    // A null image tells the two routes apart: painting inside a paint event leaves none behind.
    EXPECT_TRUE(AfxQtLastPaint(dialog).isNull());
}

TEST_F(DialogTest, DrawIconRefusesMissingPieces) {
    Open(Template({}));
    EXPECT_FALSE(DrawIcon(nullptr, 0, 0, TestIcon(32)));
    PAINTSTRUCT paint{};
    // A valid device context, so that the missing icon is the one reason left for the refusal.
    HDC dc = BeginPaint(dialog, &paint);
    EXPECT_FALSE(DrawIcon(dc, 0, 0, nullptr));
    EndPaint(dialog, &paint);
}

// Qt repaints only what changed: a released button inside a group box repaints the part of the
// frame behind it. Such a partial repaint must leave exactly the pixels a full paint draws.
struct RegionCase {
    const char* name;
    // Within the group box, from its rectangle and its font's height.
    QRect (*part)(const QRect& group, int fontHeight);
};

class PartialRepaintTest : public DialogTest, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(PartialRepaintTest, DrawsWhatAFullPaintDraws) {
    constexpr int kGroup = 40;
    constexpr int kButton = 41;
    Open(Template({
        Control(ControlClass::Button, kGroup, L"&Range", 5, 5, 150, 50, BS_GROUPBOX | WS_VISIBLE),
        Control(ControlClass::Button, kButton, L"Set", 20, 20, 50, 14, WS_VISIBLE | WS_TABSTOP),
    }));
    ShowActive();
    QWidget* widget = AfxQtWidget(dialog);
    QWidget* group = Widget(kGroup);
    ASSERT_NE(group, nullptr);
    const QImage full = widget->grab().toImage();

    const QRect part = GetParam().part(group->geometry(), group->fontMetrics().height());
    // Outside the widget both copies would hold the same padding, and the comparison would prove
    // nothing there.
    ASSERT_TRUE(widget->rect().contains(part)) << GetParam().name;
    QImage partial = full;
    // Magenta marks every pixel the partial paint fails to cover, so a gap shows up as a
    // difference from the full image.
    partial.fill(Qt::magenta);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&partial);
        widget->render(&painter, part.topLeft(), QRegion(part));
    }
    // The region's top left lands on the offset.
    EXPECT_EQ(partial.copy(part), full.copy(part)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Regions, PartialRepaintTest,
    ::testing::Values(
        RegionCase{
            "the button inside",
            [](const QRect& g, int h) { return QRect(g.left() + 20, g.top() + h + 4, 60, 20); }},
        RegionCase{"the whole title band",
                   [](const QRect& g, int h) { return QRect(g.left(), g.top(), g.width(), h); }},
        RegionCase{"a strip through the title's middle",
                   [](const QRect& g, int h) {
                       // With a font height of 16 this is three rows, 7 to 9 below the top, across
                       // the middle of the text.
                       return QRect(g.left(), g.top() + h / 2 - 1, g.width(), 3);
                   }},
        RegionCase{"the title's first letters",
                   [](const QRect& g, int h) { return QRect(g.left() + 2, g.top(), 12, h); }},
        RegionCase{"the title's lower half",
                   [](const QRect& g, int h) {
                       // Starts just below the middle and ends on the band's last row: for a
                       // height of 16, rows 9 to 15; for 15, rows 8 to 14.
                       return QRect(g.left() + 2, g.top() + h / 2 + 1, 40, h - h / 2 - 1);
                   }},
        RegionCase{
            "the title's last row of pixels",
            [](const QRect& g, int h) { return QRect(g.left(), g.top() + h - 1, g.width(), 1); }},
        RegionCase{
            "the frame's right edge",
            [](const QRect& g, int) { return QRect(g.right() - 3, g.top(), 4, g.height()); }}),
    [](const auto& info) {
        std::string name;
        for (const char c : std::string(info.param.name)) {
            // Test names take only letters, digits and underscores, so "the frame's right edge"
            // becomes "the_frame_s_right_edge". The cast is needed because isalnum() is undefined
            // for negative values.
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// Lets Qt's "ico" writer make a complete file of one image, which MultiIcon() then takes apart.
QByteArray SingleIcon(int size, Qt::GlobalColor colour) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "ico").write(image));
    return bytes;
}

// An .ico file is a 6-byte header, a 16-byte directory entry per image (its data offset at
// byte 12 of the entry), then the images.
QByteArray MultiIcon(const std::vector<QByteArray>& singles) {
    const auto count = static_cast<quint16>(singles.size());
    // The first four header bytes are the same for any number of images; the count follows in two
    // bytes, low byte first. front() needs at least one image.
    QByteArray header = singles.front().left(4);
    header.append(static_cast<char>(count & 0xFF)).append(static_cast<char>(count >> 8));
    QByteArray directory;
    QByteArray data;
    // The first image starts right after the directory: 6 + 16 * 3 = 54 for three images.
    quint32 offset = 6 + 16 * count;
    for (const QByteArray& single : singles) {
        QByteArray entry = single.mid(6, 16);
        const QByteArray image = single.mid(6 + 16);
        // Only the offset is rewritten. The entry's other fields describe the image itself and
        // still hold, while the old offset was right for a file with one entry.
        qToLittleEndian(offset, entry.data() + 12);
        directory.append(entry);
        data.append(image);
        offset += static_cast<quint32>(image.size());
    }
    return header + directory + data;
}

struct PickCase {
    int size;
    QColor colour;
};

class IconPickTest : public ::testing::TestWithParam<PickCase> {};

TEST_P(IconPickTest, TakesTheExactSizeElseTheNextLargerElseTheLargest) {
    // Built once and shared by the cases. The sizes are stored as 16, 48, 24, so a choice that
    // relied on their order in the file would fail.
    static const QByteArray file = MultiIcon(
        {SingleIcon(16, Qt::green), SingleIcon(48, Qt::blue), SingleIcon(24, Qt::yellow)});
    const PickCase c = GetParam();
    HICON icon = LoadIconResource({reinterpret_cast<const std::uint8_t*>(file.constData()),
                                   static_cast<std::size_t>(file.size())},
                                  c.size, c.size);
    ASSERT_NE(icon, nullptr);
    // The picked image is scaled to the size asked for; the colour below tells which one it came
    // from.
    EXPECT_EQ(icon->image.size(), QSize(c.size, c.size));
    EXPECT_EQ(icon->image.pixelColor(c.size / 2, c.size / 2), c.colour);
}

// 16 and 24 match exactly, 20 takes the 24, 32 takes the 48, 8 takes the 16, and 64, larger than
// all of them, falls back to the 48.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IconPickTest,
    ::testing::Values(PickCase{16, QColor(Qt::green)}, PickCase{24, QColor(Qt::yellow)},
                      PickCase{20, QColor(Qt::yellow)}, PickCase{32, QColor(Qt::blue)},
                      PickCase{64, QColor(Qt::blue)}, PickCase{8, QColor(Qt::green)}));

TEST(IconTest, BytesThatAreNoIconGiveNone) {
    const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(LoadIconResource({junk, sizeof junk}, 32, 32), nullptr);
    EXPECT_EQ(LoadIconResource({nullptr, 0}, 32, 32), nullptr);
}

}  // namespace
