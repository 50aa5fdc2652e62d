// The console's handling of the escape codes programs write to it. Consoles of Windows 10 on
// interpret them only in virtual-terminal mode, which a program asks for; older consoles print
// them as text. The header is plain, so it links without <windows.h>.
#pragma once

namespace platform {

/// Turns on virtual-terminal processing of the console standard error writes to; true when it
/// is on (it was already, or now is), false when standard error is no console or the console
/// has no such mode.
bool EnableStandardErrorEscapeCodes();

}  // namespace platform
