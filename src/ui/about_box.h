// The About box, as the window asks for it. The application shell provides it.
#pragma once

/// Runs the About box modally, without a parent window, and destroys it afterwards.
void RunAboutBox();
