// Dialog units: template coordinates scale with the dialog font's average character size, so
// that a template keeps its proportions whatever font the platform gives it.
#pragma once

#include <QFont>
#include <QRect>

#include "framework/dialog_template.h"

struct DialogBaseUnits {
    int cxChar;  ///< average character width in pixels
    int cyChar;  ///< character height in pixels
};

/// The font a template's dialog and its controls use.
QFont AfxQtDialogFont(const DialogTemplate& tmpl);

/// The base units of `font`, computed the way Windows computes them.
DialogBaseUnits AfxQtBaseUnits(const QFont& font);

/// number * numerator / denominator, rounded half away from zero; -1 for a zero denominator.
int MulDiv(int number, int numerator, int denominator);

/// A rectangle in dialog units mapped to pixels.
QRect AfxQtDialogRectToPixels(const DialogBaseUnits& units, int x, int y, int cx, int cy);
