// SS_ICON statics: the control's text names an icon resource by number.
#pragma once

#include <QLabel>
#include <string>

/// Shows in `label`, at the label's size, the icon of the resource module whose number `text`
/// gives in decimal (L"131"); shows nothing when there is no such icon.
void AfxQtShowStaticIcon(QLabel& label, const std::wstring& text);

/// The text the icon was last named by.
std::wstring AfxQtStaticIconName(const QLabel& label);
