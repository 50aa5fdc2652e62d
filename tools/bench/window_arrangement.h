// Where the demo's two windows go. The panel centres itself on the screen, just where the bench
// window would sit, so the demo moves the pair apart once the panel is up.
#pragma once

class QWidget;

/// Once a window of the framework is shown, puts it and `bench` side by side, the pair centred
/// on the panel's screen; the bench window is narrowed when the screen has no room for both.
void PlaceBesideThePanel(QWidget& bench);
