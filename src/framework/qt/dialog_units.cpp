#include "framework/qt/dialog_units.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <cstdint>
#include <cstdlib>

QFont AfxQtDialogFont(const DialogTemplate& tmpl) {
    // "MS Shell Dlg" is not a real face but the name of the platform's dialog font; on this
    // platform that is the default UI font family. Any other face is asked for by name.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (tmpl.fontFace != L"MS Shell Dlg" && tmpl.fontFace != L"MS Shell Dlg 2" &&
        !tmpl.fontFace.empty()) {
        font.setFamily(QString::fromStdWString(tmpl.fontFace));
    }
    if (tmpl.pointSize > 0) {
        font.setPointSize(tmpl.pointSize);
    }
    return font;
}

DialogBaseUnits AfxQtBaseUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int width = metrics.horizontalAdvance(kAlphabet);
    return {(width + 26) / 52, metrics.height()};
}

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t magnitude = (std::abs(product) + std::abs(denominator) / 2) /
                                   std::abs(static_cast<std::int64_t>(denominator));
    const bool negative = (product < 0) != (denominator < 0);
    return static_cast<int>(negative ? -magnitude : magnitude);
}

QRect AfxQtDialogRectToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
    return {MulDiv(x, units.cxChar, 4), MulDiv(y, units.cyChar, 8), MulDiv(cx, units.cxChar, 4),
            MulDiv(cy, units.cyChar, 8)};
}
