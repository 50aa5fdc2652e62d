/*
 * Shows an icon resource in a QLabel and remembers the text that named it. The text is stored as a
 * dynamic property before it is parsed, so AfxQtStaticIconName returns it even when no icon was
 * found. The label is cleared first, so a failed call leaves no older icon behind.
 */
#include "framework/qt/static_icon.h"

#include <QPixmap>
#include <optional>

#include "framework/platform.h"
#include "framework/qt/qt_window.h"
#include "framework/resources.h"

namespace {

const char* const kIconNameProperty = "dravixIconName";

std::optional<UINT> ResourceNumber(const std::wstring& text) {
    // Nine digits at most: 999999999 fits a 32-bit UINT, ten digits might not.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    UINT number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        // L"131" goes through 1 and 13 to 131.
        number = number * 10 + static_cast<UINT>(c - L'0');
    }
    return number;
}

}  // namespace

void AfxQtShowStaticIcon(QLabel& label, const std::wstring& text) {
    label.clear();
    label.setProperty(kIconNameProperty, QString::fromStdWString(text));
    const std::optional<UINT> number = ResourceNumber(text);
    if (!number) {
        return;
    }
    const auto& icons = AfxGetResourceModule().icons;
    const auto it = icons.find(*number);
    if (it == icons.end()) {
        return;
    }
    if (HICON icon = LoadIconResource(it->second, label.width(), label.height())) {
        label.setPixmap(QPixmap::fromImage(icon->image));
    }
}

std::wstring AfxQtStaticIconName(const QLabel& label) {
    return label.property(kIconNameProperty).toString().toStdWString();
}
